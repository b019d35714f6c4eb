// The command line parser: what each option leaves in the record, and the one-line reason for every
// refusal.

#include "session/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quern {
namespace {

// One parse and what it left behind: error carries the reason when ok is false, and the tests
// print it when a parse they expected to succeed does not.
struct Parsed {
  bool ok = false;
  Options options;
  std::string error;
};

// Runs parse_options on a command line built as main would receive it. The words come by value
// because the program name is put in front and the parser is handed pointers to non-const
// characters. Those pointers lead into words, which dies at the return, so they are good only
// during the call.
Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quern");
  std::vector<char*> argv;
  // Goes by reference so that each pointer leads into the vector's own string and not into a loop
  // copy. It has to come after the insert above, which moves the strings.
  for (auto& word : words) argv.push_back(word.data());
  // The closing null is not counted in argc: for {"-h"} the count is 2 while argv has three
  // entries.
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.ok =
      parse_options(static_cast<int>(words.size()), argv.data(), parsed.options, parsed.error);
  return parsed;
}

// Command lines, each with the start of the one-line reason for its refusal.
using Refusals = std::vector<std::pair<std::vector<std::string>, std::string>>;

// Each message need only be the start of the real one, so a table may stop once the option and
// value are clear. A case needs at least one word, since words[0] labels a failure.
void expect_refused(const Refusals& cases) {
  for (const auto& [words, message] : cases) {
    const Parsed parsed = parse(words);
    EXPECT_FALSE(parsed.ok) << words[0];
    // With a start position of 0, rfind can match at index 0 only, which makes this a prefix test;
    // a message found further along gives npos and fails.
    EXPECT_EQ(parsed.error.rfind(message, 0), 0U) << "got: " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  }
}

TEST(OptionsTest, NoArgumentsLeaveEveryDecisionToTheParameterFileAndTheQuestions) {
  const Parsed parsed = parse({});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_FALSE(parsed.options.help || parsed.options.version);
  EXPECT_EQ(parsed.options.device, "");
  // A baud of 0 can stand for "not given" because the parser refuses -b 0.
  EXPECT_EQ(parsed.options.baud, 0);
  EXPECT_FALSE(parsed.options.frame);
  EXPECT_FALSE(parsed.options.capture);
  EXPECT_FALSE(parsed.options.max_chars);
}

// The three command lines differ in how a value is attached (next word, after =, or directly
// behind the short letter) and in where the DEVICE stands: last, first, or behind --. The frame
// letter is once lower case, and the file name with spaces must stay one value.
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
    // Stops the test here if no frame was stored, as the next lines dereference it.
    ASSERT_TRUE(o.frame);
    EXPECT_EQ(o.frame->data_bits, 7);
    EXPECT_EQ(o.frame->parity, 1);
    EXPECT_EQ(o.frame->stop_bits, 2);
    EXPECT_EQ(o.capture, "a very long capture file name.log");
    // 5000000000 does not fit in 32 bits, so a narrower field or conversion on the way would show
    // here.
    EXPECT_EQ(o.max_chars, 5000000000);
  }
}

TEST(OptionsTest, FrameParityLettersMapToTheLineParamsCodes) {
  // N, O, E, M and S map to 0 to 4 in that order. The last entry, 5e2, shows that a small letter
  // gives the same code and that the other digits do not affect it.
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
  // Both ends of the range are accepted: 0 is a real limit, and the largest 64-bit value still
  // fits. One more, 9223372036854775808, is refused in the next test.
  EXPECT_EQ(parse({"--max", "0"}).options.max_chars, 0);
  EXPECT_EQ(parse({"--max", "9223372036854775807"}).options.max_chars, INT64_MAX);
}

TEST(OptionsTest, EveryRefusalNamesTheOptionOrValue) {
  // The message repeats the option as typed, so -m and --max differ, though -l is called --list. A
  // word after an option that needs a value is its value even with a leading dash: "-m -5"
  // complains of '-5', not of an unknown option. A missing value ("-m") and an empty one
  // ("--max=") have different reasons. The numbers 2147483648 and 100000001 are each one past the
  // limit that the messages give.
  const Refusals cases = {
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
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "at most 8 DEVICEs, but 9 are given"},
      {{"/dev/ttyS0", ""}, "DEVICE is empty"},
      {{""}, "DEVICE is empty"},
      {{"--no-screen"}, "--no-screen needs --capture FILE"},
      {{"--no-screen=1", "-c", "x"}, "--no-screen takes no value"},
      // The address's own checks are the address parser's; its reason comes through whole.
      {{"telnet://host:23"}, "\"telnet://host:23\": unknown scheme"},
      {{"tcp://host:70000"}, "\"tcp://host:70000\": the port must be"},
  };
  expect_refused(cases);
}

TEST(OptionsTest, ViewAndStampOptions) {
  const Options none = parse({}).options;
  EXPECT_FALSE(none.text || none.hex || none.timestamps);
  // A gap of 0 is free to mean that none was asked for, since --gap 0 is refused below.
  EXPECT_EQ(none.gap_ms, 0);
  const Parsed parsed = parse({"--lines", "--hex", "-t", "--gap", "250"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.text && parsed.options.hex && parsed.options.timestamps);
  EXPECT_EQ(parsed.options.gap_ms, 250);
  EXPECT_TRUE(parse({"--timestamps"}).options.timestamps);

  // The number 2147483648 is the first that no longer fits a signed 32-bit count, and '2s' shows
  // that digits followed by a unit are refused whole instead of being read as 2.
  const Refusals refused = {
      {{"--gap", "0"}, "--gap: '0' is not a number of milliseconds"},
      {{"--gap=2s"}, "--gap: '2s' is not a number of milliseconds"},
      {{"--gap", "2147483648"}, "--gap: '2147483648' is not a number of milliseconds"},
      {{"--gap"}, "--gap needs a value"},
      {{"--hex=1"}, "--hex takes no value"},
  };
  expect_refused(refused);
}

TEST(OptionsTest, CaptureFormatsAndStandardOutput) {
  // Without --format the result is the same as with --format quern.
  EXPECT_EQ(parse({}).options.capture_format, CaptureFormat::kQuern);
  const std::pair<const char*, CaptureFormat> formats[] = {{"quern", CaptureFormat::kQuern},
                                                           {"text", CaptureFormat::kText},
                                                           {"raw", CaptureFormat::kRaw}};
  for (const auto& [name, format] : formats) {
    const Parsed parsed = parse({"--format", name});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.capture_format, format) << name;
  }
  // The dash is stored as it was typed, so whoever opens the capture has to recognise it. It is
  // accepted here because --no-screen leaves standard output free; the same -c - alone is refused
  // below.
  const Parsed piped = parse({"--no-screen", "-c", "-", "--format=text", "-t"});
  ASSERT_TRUE(piped.ok) << piped.error;
  EXPECT_EQ(piped.options.capture, "-");

  // Format names must match in case, unlike the letter of a frame. Raw is refused with a stamp or
  // gap whichever comes first on the command line, so the combination cannot be judged until both
  // options have been read.
  const Refusals refused = {
      {{"--format", "Text"}, "--format: 'Text' is not quern, text or raw"},
      {{"--format"}, "--format needs a value"},
      {{"-c", "-"}, "--capture - needs --no-screen: the screen is on standard output"},
      {{"--format", "raw", "-t"}, "--format raw takes no --timestamps or --gap"},
      {{"--gap", "100", "--format", "raw"}, "--format raw takes no --timestamps or --gap"},
  };
  expect_refused(refused);
}

TEST(OptionsTest, NetworkDeviceAndNoScreenGoIntoTheRecord) {
  // The brackets only keep the colons of the IPv6 address apart from the one before the port: the
  // host is stored as ::1 and the port as 2001.
  const Parsed parsed = parse({"--no-screen", "-c", "log", "rfc2217://[::1]:2001"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.no_screen);
  ASSERT_TRUE(parsed.options.network);
  EXPECT_EQ(parsed.options.network->scheme, NetworkAddress::Scheme::kRfc2217);
  EXPECT_EQ(parsed.options.network->host, "::1");
  EXPECT_EQ(parsed.options.network->port, 2001);
  // A plain path leaves the network address unset, which is how the record tells a local device
  // from a remote one.
  const Parsed local = parse({"/dev/ttyUSB0"});
  EXPECT_FALSE(local.options.no_screen);
  EXPECT_FALSE(local.options.network);
}

TEST(OptionsTest, TheEndsOfARunForScripts) {
  // A repeated --until adds a pattern and keeps the order given, even with --fail in between.
  // Times are given in seconds and stored in milliseconds, so 2.5 becomes 2500.
  const Parsed parsed =
      parse({"--until", "login:", "--fail", "Kernel panic", "--until=# $", "--timeout", "120",
             "--idle=2.5", "--wait", "-c", "boot.log", "/dev/ttyUSB0"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const Options& o = parsed.options;
  EXPECT_EQ(o.until_patterns, (std::vector<std::string>{"login:", "# $"}));
  EXPECT_EQ(o.fail_patterns, (std::vector<std::string>{"Kernel panic"}));
  EXPECT_EQ(o.timeout_ms, 120000);
  EXPECT_EQ(o.idle_ms, 2500);
  EXPECT_TRUE(o.wait_for_line);
  const Options none = parse({}).options;
  EXPECT_TRUE(none.until_patterns.empty() && none.fail_patterns.empty() && !none.wait_for_line);
  EXPECT_EQ(none.timeout_ms + none.idle_ms, 0);

  // Digits beyond the millisecond are cut off, not rounded: 1.23456 s is 1234.56 ms and gives
  // 1234. Digits may be missing on one side of the point. The largest entry, 2147483 s, makes
  // 2147483000 ms, just within a signed 32-bit number.
  const std::pair<const char*, int64_t> seconds[] = {{"1", 1000},       {".25", 250},
                                                     {"0.001", 1},      {"3.", 3000},
                                                     {"1.23456", 1234}, {"2147483", 2147483000}};
  for (const auto& [text, ms] : seconds) {
    const Parsed limit = parse({"--idle", text});
    ASSERT_TRUE(limit.ok) << text << ": " << limit.error;
    EXPECT_EQ(limit.options.idle_ms, ms) << text;
  }

  // 0.0009 s is less than one millisecond and would be cut to 0, so it is refused like 0 itself.
  // 2147484 s would make 2147484000 ms, past 2147483647. A point needs a digit on at least one
  // side, and a comma does not replace it.
  const Refusals refused = {
      {{"--until", "a("}, "--until: 'a(' is no pattern: missing closing parenthesis at offset 2"},
      {{"--fail="}, "--fail: '' is no pattern: an empty pattern matches any text"},
      {{"--until"}, "--until needs a value"},
      {{"--timeout", "0"}, "--timeout: '0' is not a number of seconds"},
      {{"--timeout", "0.0009"}, "--timeout: '0.0009' is not a number of seconds"},
      {{"--idle", "."}, "--idle: '.' is not a number of seconds"},
      {{"--idle", "1,5"}, "--idle: '1,5' is not a number of seconds"},
      {{"--idle", "-1"}, "--idle: '-1' is not a number of seconds"},
      {{"--idle", "1.5s"}, "--idle: '1.5s' is not a number of seconds"},
      {{"--timeout", "2147484"}, "--timeout: '2147484' is not a number of seconds"},
      {{"--wait=yes"}, "--wait takes no value"},
  };
  expect_refused(refused);
}

TEST(OptionsTest, TheListInJson) {
  // The two options may come in either order, so --json cannot be refused for lack of a list
  // before the whole command line is read.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--list", "--json"}, {"--json", "-l"}, {"--list=json"}}) {
    const Parsed parsed = parse(words);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.list && parsed.options.list_json) << words[0];
  }
  EXPECT_FALSE(parse({"--list"}).options.list_json);
  // These compare the whole message, not just its start. In the last one the word json stands
  // apart from --list, so it counts as a DEVICE; only --list=json joins it to the option.
  EXPECT_EQ(parse({"--list=xml"}).error, "--list: 'xml' is not json");
  EXPECT_EQ(parse({"--json"}).error, "--json goes with --list: it is the form of the list");
  EXPECT_EQ(parse({"--list", "json"}).error, "--list takes no DEVICE, but 'json' is given");
}

TEST(OptionsTest, SeveralDevicesAreLinesNamedByLetterOrByName) {
  // Letters go by the position of the DEVICE, in either case, and a --name may stand before the
  // line it names: b=rx comes ahead of the second DEVICE. In --name=C=port_3 the first = ends the
  // option and the second parts letter from name. Line A is not named and keeps its letter.
  const Parsed parsed = parse({"-c", "link.log", "/dev/ttyUSB0", "--name", "b=rx",
                               "rfc2217://host:2001", "ttyS1", "--name=C=port_3"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const Options& o = parsed.options;
  EXPECT_EQ(o.device, "/dev/ttyUSB0") << "the first line is also the DEVICE";
  ASSERT_EQ(o.lines.size(), 3U);
  EXPECT_EQ(o.lines[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(o.lines[0].name, "A");
  EXPECT_FALSE(o.lines[0].network);
  EXPECT_EQ(o.lines[1].name, "rx");
  ASSERT_TRUE(o.lines[1].network);
  EXPECT_EQ(o.lines[1].network->host, "host");
  EXPECT_EQ(o.lines[2].name, "port_3");
  EXPECT_TRUE(parse({"/dev/ttyUSB0"}).options.lines.empty()) << "one DEVICE is no set of lines";
  // Names may swap letters: only the names they end with must differ.
  const Parsed swapped = parse({"--name", "A=B,B=A", "x", "y"});
  ASSERT_TRUE(swapped.ok) << swapped.error;
  EXPECT_EQ(swapped.options.lines[0].name, "B");

  // A=B alone is refused because line B keeps its letter as its name. Duplicates are found across
  // separate --name options as well as within one list. The nine letters of ninechars are too
  // many, and a trailing comma or a digit in place of the line's letter spoils the whole list.
  const Refusals refused = {
      {{"--cells", "x", "y"}, "--cells shows the bytes of one line only"},
      {{"--name", "A=tx", "x"}, "--name names the lines of several DEVICEs, but one is given"},
      {{"--name", "A=tx"}, "--name names the lines of several DEVICEs, but none is given"},
      {{"--name", "C=tx", "x", "y"}, "--name: there is no line C: the 2 DEVICEs are A to B"},
      {{"--name", "A=B", "x", "y"}, "--name: lines A and B are both named B"},
      {{"--name", "A=tx", "--name", "B=tx", "x", "y"}, "--name: lines A and B are both named tx"},
      // What a name may be keeps it a plain file name part and a plain label.
      {{"--name", "A=../x", "x", "y"}, "--name: 'A=../x' is not a list such as A=tx,B=rx"},
      {{"--name", "A=a/b", "x", "y"}, "--name: 'A=a/b' is not"},
      {{"--name", "A=..", "x", "y"}, "--name: 'A=..' is not"},
      {{"--name", "A=-rf", "x", "y"}, "--name: 'A=-rf' is not"},
      {{"--name", "A=", "x", "y"}, "--name: 'A=' is not"},
      {{"--name", "A=ninechars", "x", "y"}, "--name: 'A=ninechars' is not"},
      {{"--name", "A=tx,", "x", "y"}, "--name: 'A=tx,' is not"},
      {{"--name", "1=tx", "x", "y"}, "--name: '1=tx' is not"},
      {{"--name", "A=t x", "x", "y"}, "--name: 'A=t x' is not"},
      {{"x", "tcp://host:0"}, "\"tcp://host:0\": the port must be"},
      {{"x", "y", "x"}, "DEVICE 'x' is given twice: each DEVICE is a line of its own"},
      {{"--format", "raw", "-c", "cap.bin", "x", "y"},
       "--format raw keeps several lines apart, a file for each: give --capture FILE with %n"},
      {{"--format", "raw", "x", "y"}, "--format raw keeps several lines apart"},
      {{"--no-screen", "--format", "raw", "-c", "-", "x", "y"},
       "--format raw keeps several lines apart, a file for each: standard output is one"},
      {{"-c", "cap-%n.log", "x", "y"}, "--capture: %n names a file for each line"},
  };
  expect_refused(refused);
}

TEST(OptionsTest, RawCaptureOfSeveralLinesNamesAFileForEachLine) {
  // Each %n is replaced, in the directory as well as in the file name, which keeps the files of
  // lines x and y apart.
  const Parsed parsed = parse({"--format", "raw", "-c", "logs/%n/cap-%n.bin", "x", "y"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(capture_file_of_line(*parsed.options.capture, "rx"), "logs/rx/cap-rx.bin");
  EXPECT_EQ(capture_file_of_line("100%.bin", "A"), "100%.bin") << "a % alone stays";
  // A doubled % is no escape: the first stays because no n follows it, and the second together
  // with the n becomes the name, giving %A.
  EXPECT_EQ(capture_file_of_line("%%n", "A"), "%A");
  // One line keeps its file's name as given, %n and all.
  EXPECT_TRUE(parse({"--format", "raw", "-c", "cap-%n.bin", "x"}).ok);
}

TEST(OptionsTest, SystemRootComesFromTheEnvironment) {
  // The variable is set between parses in the same process, so the parser has to read it on each
  // call.
  setenv("QUERN_SYSROOT", "/tmp/tree", 1);
  EXPECT_EQ(parse({}).options.system_root, "/tmp/tree");
  // Besides checking the empty default, this keeps the value from reaching tests that run later in
  // the same process.
  unsetenv("QUERN_SYSROOT");
  EXPECT_EQ(parse({}).options.system_root, "");
}

}  // namespace
}  // namespace quern
