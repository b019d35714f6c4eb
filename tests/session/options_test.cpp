// The command line parser: what each option leaves in the record, and the one-line reason for every
// refusal.

#include "session/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quern {
namespace {

struct Parsed {
  bool ok = false;
  Options options;
  std::string error;
};

Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quern");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.ok =
      parse_options(static_cast<int>(words.size()), argv.data(), parsed.options, parsed.error);
  return parsed;
}

TEST(OptionsTest, NoArgumentsLeaveEveryDecisionToTheParameterFileAndTheQuestions) {
  const Parsed parsed = parse({});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_FALSE(parsed.options.help || parsed.options.version);
  EXPECT_EQ(parsed.options.device, "");
  EXPECT_EQ(parsed.options.baud, 0);
  EXPECT_FALSE(parsed.options.frame);
  EXPECT_FALSE(parsed.options.capture);
  EXPECT_FALSE(parsed.options.max_chars);
}

TEST(OptionsTest, ShortAndLongFormsFillTheSameFieldsInAnyOrderAroundTheDevice) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-b", "250000", "-f", "7o2", "-c", "a very long capture file name.log", "-m",
            "5000000000", "/dev/ttyUSB0"},
           {"/dev/ttyUSB0", "--baud=250000", "--frame=7O2", "--capture",
            "a very long capture file name.log", "--max=5000000000"},
           {"-b250000", "-f7O2", "-ca very long capture file name.log", "--max", "5000000000", "--",
            "/dev/ttyUSB0"}}) {
    const Parsed parsed = parse(words);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Options& o = parsed.options;
    EXPECT_EQ(o.device, "/dev/ttyUSB0");
    EXPECT_EQ(o.baud, 250000);
    ASSERT_TRUE(o.frame);
    EXPECT_EQ(o.frame->data_bits, 7);
    EXPECT_EQ(o.frame->parity, 1);
    EXPECT_EQ(o.frame->stop_bits, 2);
    EXPECT_EQ(o.capture, "a very long capture file name.log");
    EXPECT_EQ(o.max_chars, 5000000000);
  }
}

TEST(OptionsTest, FrameParityLettersMapToTheLineParamsCodes) {
  const std::pair<const char*, int16_t> cases[] = {{"8N1", 0}, {"8O1", 1}, {"8E1", 2},
                                                   {"8M1", 3}, {"8S1", 4}, {"5e2", 2}};
  for (const auto& [frame, parity] : cases) {
    const Parsed parsed = parse({"-f", frame});
    ASSERT_TRUE(parsed.ok) << frame << ": " << parsed.error;
    EXPECT_EQ(parsed.options.frame->parity, parity) << frame;
  }
}

TEST(OptionsTest, HelpVersionAndListAreFlags) {
  EXPECT_TRUE(parse({"-h"}).options.help);
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"-V"}).options.version);
  EXPECT_TRUE(parse({"--version"}).options.version);
  EXPECT_TRUE(parse({"-l"}).options.list);
  EXPECT_TRUE(parse({"--list"}).options.list);
  EXPECT_EQ(parse({"--max", "0"}).options.max_chars, 0);
  EXPECT_EQ(parse({"--max", "9223372036854775807"}).options.max_chars, INT64_MAX);
}

TEST(OptionsTest, EveryRefusalNamesTheOptionOrValue) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"-m"}, "-m needs a value"},
      {{"--capture"}, "--capture needs a value"},
      {{"-m", "-5"}, "-m: '-5' is not"},
      {{"-b", "-9600"}, "-b: '-9600' is not a rate"},
      {{"--baud", "2147483648"}, "--baud: '2147483648' is not a rate"},
      {{"-b", "99999999999"},
       "-b: '99999999999' is not a rate in bits per second, 1 to 2147483647"},
      {{"-b", "0"}, "-b: '0' is not a rate in bits per second, 1 to 2147483647"},
      {{"--max", "9223372036854775808"},
       "--max: '9223372036854775808' is not a number of characters, 0 to 9223372036854775807"},
      {{"-l", "extra"}, "--list takes no DEVICE, but 'extra' is given"},
      {{"--history", "100000001"},
       "--history: '100000001' is not a number of rows, 0 to 100000000"},
      {{"extra", "--list"}, "--list takes no DEVICE, but 'extra' is given"},
      {{"--max", "12k"}, "--max: '12k' is not"},
      {{"--max", "99999999999999999999"}, "--max: '99999999999999999999' is not"},
      {{"--max="}, "--max: '' is not"},
      {{"-c", ""}, "-c: '' is not a file name"},
      {{"-f", "9N1"}, "-f: '9N1' is not a frame"},
      {{"--frame", "8X1"}, "--frame: '8X1' is not a frame"},
      {{"--frame", "8N3"}, "--frame: '8N3' is not a frame"},
      {{"--frame", "8N1.5"}, "--frame: '8N1.5' is not a frame"},
      {{"--help=yes"}, "--help takes no value"},
      {{"/dev/ttyS0", "/dev/ttyS1"}, "one DEVICE only, but '/dev/ttyS1' follows '/dev/ttyS0'"},
      {{""}, "DEVICE is empty"},
      {{"--no-screen"}, "--no-screen needs --capture FILE"},
      {{"--no-screen=1", "-c", "x"}, "--no-screen takes no value"},
      // The address's own checks are the address parser's; its reason comes through whole.
      {{"telnet://host:23"}, "\"telnet://host:23\": unknown scheme"},
      {{"tcp://host:70000"}, "\"tcp://host:70000\": the port must be"},
  };
  for (const auto& [words, message] : cases) {
    const Parsed parsed = parse(words);
    EXPECT_FALSE(parsed.ok) << words[0];
    EXPECT_EQ(parsed.error.rfind(message, 0), 0U) << "got: " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

TEST(OptionsTest, ViewAndStampOptions) {
  const Options none = parse({}).options;
  EXPECT_FALSE(none.text || none.hex || none.timestamps);
  EXPECT_EQ(none.gap_ms, 0);
  const Parsed parsed = parse({"--lines", "--hex", "-t", "--gap", "250"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.text && parsed.options.hex && parsed.options.timestamps);
  EXPECT_EQ(parsed.options.gap_ms, 250);
  EXPECT_TRUE(parse({"--timestamps"}).options.timestamps);

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--gap", "0"}, "--gap: '0' is not a number of milliseconds"},
      {{"--gap=2s"}, "--gap: '2s' is not a number of milliseconds"},
      {{"--gap", "2147483648"}, "--gap: '2147483648' is not a number of milliseconds"},
      {{"--gap"}, "--gap needs a value"},
      {{"--hex=1"}, "--hex takes no value"},
  };
  for (const auto& [words, message] : refused) {
    const Parsed refusal = parse(words);
    EXPECT_FALSE(refusal.ok) << words[0];
    EXPECT_EQ(refusal.error.rfind(message, 0), 0U) << "got: " << refusal.error;
  }
}

TEST(OptionsTest, CaptureFormatsAndStandardOutput) {
  EXPECT_EQ(parse({}).options.capture_format, CaptureFormat::kQuern);
  const std::pair<const char*, CaptureFormat> formats[] = {{"quern", CaptureFormat::kQuern},
                                                           {"text", CaptureFormat::kText},
                                                           {"raw", CaptureFormat::kRaw}};
  for (const auto& [name, format] : formats) {
    const Parsed parsed = parse({"--format", name});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.capture_format, format) << name;
  }
  const Parsed piped = parse({"--no-screen", "-c", "-", "--format=text", "-t"});
  ASSERT_TRUE(piped.ok) << piped.error;
  EXPECT_EQ(piped.options.capture, "-");

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--format", "Text"}, "--format: 'Text' is not quern, text or raw"},
      {{"--format"}, "--format needs a value"},
      {{"-c", "-"}, "--capture - needs --no-screen: the screen is on standard output"},
      {{"--format", "raw", "-t"}, "--format raw takes no --timestamps or --gap"},
      {{"--gap", "100", "--format", "raw"}, "--format raw takes no --timestamps or --gap"},
  };
  for (const auto& [words, message] : refused) {
    const Parsed refusal = parse(words);
    EXPECT_FALSE(refusal.ok) << words[0];
    EXPECT_EQ(refusal.error.rfind(message, 0), 0U) << "got: " << refusal.error;
  }
}

TEST(OptionsTest, NetworkDeviceAndNoScreenGoIntoTheRecord) {
  const Parsed parsed = parse({"--no-screen", "-c", "log", "rfc2217://[::1]:2001"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.no_screen);
  ASSERT_TRUE(parsed.options.network);
  EXPECT_EQ(parsed.options.network->scheme, NetworkAddress::Scheme::kRfc2217);
  EXPECT_EQ(parsed.options.network->host, "::1");
  EXPECT_EQ(parsed.options.network->port, 2001);
  const Parsed local = parse({"/dev/ttyUSB0"});
  EXPECT_FALSE(local.options.no_screen);
  EXPECT_FALSE(local.options.network);
}

TEST(OptionsTest, SystemRootComesFromTheEnvironment) {
  setenv("QUERN_SYSROOT", "/tmp/tree", 1);
  EXPECT_EQ(parse({}).options.system_root, "/tmp/tree");
  unsetenv("QUERN_SYSROOT");
  EXPECT_EQ(parse({}).options.system_root, "");
}

}  // namespace
}  // namespace quern
