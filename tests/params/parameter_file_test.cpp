/*
 * Checks how a parameter file's bytes become port settings, echo lines and error messages, and how
 * the file itself is found and opened. The reading tests write bytes into a temporary directory
 * and pass them through read_file, which hands back the reader's status and its captured output,
 * while the settings start from sentinel values so that a stray store shows. A fixed table pins
 * exact results, and random files are judged by replaying the echo lines into a second set of
 * settings. The opening tests change the process's current directory, because open_parameter_file
 * takes no path and looks for its names there.
 */
#include "params/parameter_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/parameter_echo.h"

namespace quern {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr const char* kHeader = "Reading QUERN.DAT...\n";
const std::string kError = "Syntax error in QUERN.DAT line: ";

// Never called here: its address is a non-null value that the first reading test compares, to see
// that the reader leaves abort_hook alone.
int16_t sentinel_hook() { return 7; }

// Start values that no case writes, so every store and every untouched field shows.
PortSettings sentinel_settings() {
  PortSettings s{};
  s.port = 11;
  s.rx_size = 101;
  s.tx_size = 102;
  s.irq = 103;
  s.base_address = 0xBEEF;
  s.rts_flow = 104;
  s.dtr_flow = 105;
  s.abort_hook = sentinel_hook;
  s.sent_count = 106;
  s.line_count = 107;
  s.line_ended = 108;
  s.line_waiting = 109;
  s.events = 0xCAFE;
  s.line_timeout = 0xDEADBEEF;
  s.reserved_word = 110;
  s.terminator = 0x5A;
  s.strip_line_end = 112;
  // Positional, so it follows the member order of LineParams: baud 111, parity 14, data bits 12,
  // stop bits 13. Five repeats these numbers as its defaults, and the two must change together.
  s.line = {111, 14, 12, 13, 115, 116, 117, 118, 119, 120};
  return s;
}

// Copies the fields into a tuple so that one EXPECT_EQ compares them all. abort_hook is left out
// and compared on its own in the table test. A field added to PortSettings goes unchecked until it
// is listed here.
auto all_fields(const PortSettings& s) {
  const LineParams& l = s.line;
  return std::tuple(s.port, s.rx_size, s.tx_size, s.irq, s.base_address, s.rts_flow, s.dtr_flow,
                    s.sent_count, s.line_count, s.line_ended, s.line_waiting, s.events,
                    s.line_timeout, s.reserved_word, s.terminator, s.strip_line_end, l.baud,
                    l.parity, l.data_bits, l.stop_bits, l.xon_xoff_out, l.xon_xoff_in, l.strip_bit7,
                    l.set_bit7, l.cts_flow, l.break_ms);
}

class TempDir {
 public:
  // mkdtemp writes the final name over the XXXXXX in place, so it needs a writable string. If it
  // fails, path_ stays empty, which each test asserts against before it writes anything.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quern-params-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failure without throwing, since an exception leaving a
    // destructor would end the program. The check for an empty path skips the removal when no
    // directory was made.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes) {
  // Binary mode and a std::string keep CR, Ctrl-Z and zero bytes as given. The stream is a
  // temporary, so it is flushed and closed at the end of this statement, before the test reads the
  // file. An existing file is truncated, which lets the cases reuse one name.
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Result {
  int status;
  std::string output;
};

// Runs the reader with a memory stream as its output. A file that cannot be opened gives status -1
// and a text saying so, which then fails the caller's comparisons.
Result read_file(const fs::path& path, PortSettings& settings) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {-1, "cannot open " + path.string()};
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  const int status = read_parameter_file(file, settings, out);
  // The memory stream sets buffer and size for good only when it is flushed or closed, so this
  // comes before the string is built. The buffer then belongs to the caller, hence the free below.
  std::fclose(out);
  std::fclose(file);
  std::string output(buffer, size);
  std::free(buffer);
  return {status, output};
}

// The five fields the reader may write; defaults are the sentinel start values.
struct Five {
  // A case names only the fields its file sets; the rest keep the values of sentinel_settings and
  // so claim that the reader left them untouched.
  int16_t port = 11;
  int16_t baud = 111;
  int16_t data = 12;
  int16_t stop = 13;
  int16_t parity = 14;
};

struct Case {
  const char* name;
  std::string file;
  // True for any non-zero status; the exact codes are compared in the test of the bounds.
  bool error;
  Five expected;
  std::string echo;  // everything written after the header
};

std::vector<Case> cases() {
  // With the 7 in front this makes a value of 79 characters, the longest accepted before a tab or
  // line feed. One more x makes 80, accepted only where the file or a 254-character piece ends
  // right after it: 5 for "baud=", 169 equals signs and 80 characters are 254.
  const std::string x78(78, 'x');
  const std::string upper79(79, 'X');
  // The expected errors end in two line feeds where the rejected text itself took in the line's
  // own line feed, as for a bare key, and in one where it did not.
  return {
      {"empty file", "", false, {}, ""},
      {"upper-case key with blanks", "PORT = 2\n", false, {.port = 2}, ">> PORT      = 2\n"},
      {"parity word", "Parity=Even\n", false, {.parity = 2}, ">> PARITY    = EVEN\n"},
      {"blank separator", "port 2\n", false, {.port = 2}, ">> PORT      = 2\n"},
      {"doubled equals", "port==2\n", false, {.port = 2}, ">> PORT      = 2\n"},
      {"tab separator", "port\t2\n", false, {.port = 2}, ">> PORT      = 2\n"},
      {"mixed separator", "port = =\t 2\n", false, {.port = 2}, ">> PORT      = 2\n"},
      {"data and stop",
       "data=8\nstop=2\n",
       false,
       {.data = 8, .stop = 2},
       ">> DATA BITS = 8\n>> STOP BITS = 2\n"},
      {"other parity words",
       "parity=odd\nPARITY = NONE\n",
       false,
       {.parity = 0},
       ">> PARITY    = ODD\n>> PARITY    = NONE\n"},
      {"two settings on one line",
       "port=2\tbaud=2400\n",
       false,
       {.port = 2, .baud = 2400},
       ">> PORT      = 2\n>> BAUD      = 2400\n"},
      {"comment after a tab", "port=2\t; note\n", false, {.port = 2}, ">> PORT      = 2\n"},
      {"tab before the line feed",
       "port=2\t\n",
       true,
       {.port = 2},
       ">> PORT      = 2\n" + kError + "1 \n\n"},
      {"lone blank line", " \n", true, {}, kError + "1 \n\n"},
      {"empty line counted, lone tab line", "\n\t\n", true, {}, kError + "2 \n\n"},
      {"one leading blank or tab",
       " port=2\n\tbaud=300\n",
       false,
       {.port = 2, .baud = 300},
       ">> PORT      = 2\n>> BAUD      = 300\n"},
      {"comments", ";port=2\n ; note\n\t;x\n", false, {}, ""},
      {"two leading blanks", "  port=2\n", true, {}, kError + "1 \n"},
      {"two blanks before a comment", "  ; note\n", true, {}, kError + "1 \n"},
      {"bare key line", "port\n", true, {}, kError + "1 port\n\n"},
      {"bare key at the end", "port", true, {}, kError + "1 \n"},
      {"key without value", "port= \t\n", true, {}, kError + "1 \n"},
      {"unknown key", "Speed=5\n", true, {}, kError + "1 speed\n"},
      {"number with a unit", "baud=9600 bps\n", false, {.baud = 9600}, ">> BAUD      = 9600\n"},
      {"no digits", "baud=fast\n", false, {.baud = 0}, ">> BAUD      = 0\n"},
      {"wraps to 16 bits", "baud=115200\n", false, {.baud = -15872}, ">> BAUD      = -15872\n"},
      {"very long digit run",
       "baud=123456789012345678901234\n",
       false,
       {.baud = -20494},
       ">> BAUD      = -20494\n"},
      {"negative beyond 32 bits", "baud=-4294967301\n", false, {.baud = -5}, ">> BAUD      = -5\n"},
      {"plus sign", "stop=+2\n", false, {.stop = 2}, ">> STOP BITS = 2\n"},
      {"blank after a parity word", "parity=odd \n", true, {}, kError + "1 odd \n"},
      {"unknown parity word", "parity=mark\n", true, {}, kError + "1 mark\n"},
      {"controls in a key shown visibly",
       "\x1b]0;Title\x07=1\n",
       true,
       {},
       kError + "1 ^[]0;title^G\n"},
      {"C1 and DEL in a value shown visibly",
       "parity=\x9b"
       "2J\x7f\n",
       true,
       {},
       kError + "1 M-^[2j^?\n"},
      {"only A-Z lowered", "parity=\xC4"s + "VEN\n", true, {}, kError + "1 \xC4"s + "ven\n"},
      {"20-character key",
       "abcdefghijklmnopqrst=1\n",
       true,
       {},
       kError + "1 abcdefghijklmnopqrst\n"},
      {"21-character key before equals",
       "ABCDEFGHIJKLMNOPQRSTU=1\n",
       true,
       {},
       kError + "1 abcdefghijklmnopqrstu\n"},
      {"longer key cut at 21",
       "abcdefghijklmnopqrstuvwxyz=1\n",
       true,
       {},
       kError + "1 abcdefghijklmnopqrstu\n"},
      {"79-character value", "baud=7" + x78 + "\n", false, {.baud = 7}, ">> BAUD      = 7\n"},
      {"80-character value before the line feed",
       "baud=7" + upper79 + "\n",
       true,
       {},
       kError + "1 7" + std::string(79, 'x') + "\n"},
      {"80-character value before a tab",
       "baud=7" + x78 + "x\tport=2\n",
       true,
       {},
       kError + "1 7" + x78 + "x\n"},
      {"80-character value at the end of the file",
       "baud=7" + x78 + "x",
       false,
       {.baud = 7},
       ">> BAUD      = 7\n"},
      {"81-character value at the end of the file",
       "baud=7" + x78 + "xx",
       true,
       {},
       kError + "1 7" + x78 + "x\n"},
      {"80-character value ending a 254-character piece",
       "baud=" + std::string(169, '=') + "7" + x78 + "x\nport=3\n",
       false,
       {.port = 3, .baud = 7},
       ">> BAUD      = 7\n>> PORT      = 3\n"},
      {"300-character line read as two",
       ";" + std::string(253, 'x') + "port=5\t;" + std::string(38, 'y') + "\nbogus\n",
       true,
       {.port = 5},
       ">> PORT      = 5\n" + kError + "3 bogus\n\n"},
      {"error on line 3 keeps lines 1 and 2",
       "port=3\nbaud=1200\nwhat=1\nstop=2\n",
       true,
       {.port = 3, .baud = 1200},
       ">> PORT      = 3\n>> BAUD      = 1200\n" + kError + "3 what\n"},
      {"error keeps the same line's earlier setting",
       "port=4\tparity=bad\n",
       true,
       {.port = 4},
       ">> PORT      = 4\n" + kError + "1 bad\n"},
      {"CR LF line ends",
       "port=2\r\nbaud=2400\r\n",
       false,
       {.port = 2, .baud = 2400},
       ">> PORT      = 2\n>> BAUD      = 2400\n"},
      {"CR not before a line feed stays, shown",
       "parity=odd\rX\r\r\n",
       true,
       {},
       kError + "1 odd^Mx^M\n"},
      {"Ctrl-Z ends the file",
       "port=2\n\x1a"s + "baud=1200\n",
       false,
       {.port = 2},
       ">> PORT      = 2\n"},
      {"Ctrl-Z ends the last line",
       "port=2\x1a"s + "\nbaud=1200\n",
       false,
       {.port = 2},
       ">> PORT      = 2\n"},
      {"zero byte ends the line text",
       "port=2\0\tbaud=1200\ndata=8\n"s,
       false,
       {.port = 2, .data = 8},
       ">> PORT      = 2\n>> DATA BITS = 8\n"},
      {"zero byte first", "\0bogus\nstop=2\n"s, false, {.stop = 2}, ">> STOP BITS = 2\n"},
      {"line number wraps as 16 bits",
       std::string(32767, '\n') + "x\n",
       true,
       {},
       kError + "-32768 x\n\n"},
  };
}

TEST(ReadParameterFile, ReadsSettingsAndEchoesThem) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "quern.dat";
    write_file(path, c.file);
    // Fresh for each case, so nothing stored by one file can pass for the result of the next.
    PortSettings settings = sentinel_settings();
    const Result result = read_file(path, settings);

    EXPECT_EQ(result.status != 0, c.error);
    EXPECT_EQ(result.output, kHeader + c.echo);
    // Built from the same sentinels plus the five fields of the case, so the comparison also
    // catches a store to any other listed field.
    PortSettings expected = sentinel_settings();
    expected.port = c.expected.port;
    expected.line.baud = c.expected.baud;
    expected.line.data_bits = c.expected.data;
    expected.line.stop_bits = c.expected.stop;
    expected.line.parity = c.expected.parity;
    EXPECT_EQ(all_fields(settings), all_fields(expected));
    EXPECT_TRUE(settings.abort_hook == sentinel_hook);
  }
}

// Mostly well-formed settings, so that reading gets past the first lines, mixed with the bytes
// that the reader treats specially and with noise.
std::string random_file(std::mt19937& random) {
  // Mixed case exercises the lowering of keys, and "speed" is a key the reader rejects, so some
  // files end in an error.
  static const std::vector<std::string> keys = {"port", "BAUD", "data", "Stop", "parity", "speed"};
  static const std::vector<std::string> separators = {"=", " ", " = ", "\t", "==", ""};
  static const std::vector<std::string> values = {"2",    "-9",  "70000", "+5",   "123456789012345",
                                                  "even", "ODD", "none",  "fast", ""};
  // The s suffix matters for the zero byte: a plain "\0" would convert to an empty string. Ctrl-Z
  // ends the file early, so whatever is appended after it must have no effect.
  static const std::vector<std::string> ends = {"\n", "\r\n", "\t",  "\t;c\n", "\t\n",
                                                "",   "\r",   " \n", "\0"s,    "\x1a"};
  // Returns a reference into the list it is given. The braced list in case 2 below is a temporary
  // that lives until the end of its statement, long enough for the append.
  const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::string bytes;
  // At most 40 pieces of up to 300 bytes give 12000 bytes, far below the reader's bounds of bytes
  // and lines, so a non-zero status in the random test can only mean a syntax error.
  const int settings = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < settings; ++i) {
    // 17 of 20 draws give a setting; the other three give a random byte, a run of k that may
    // outgrow both a key and a 254-character piece, or a stray blank, comment mark or line feed.
    switch (std::uniform_int_distribution<int>(0, 19)(random)) {
      case 0:
        bytes += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        break;
      case 1:
        bytes.append(std::uniform_int_distribution<std::size_t>(1, 300)(random), 'k');
        break;
      case 2:
        bytes += pick({" ", "  ", ";", "\n"});
        break;
      default:
        bytes += pick(keys) + pick(separators) + pick(values) + pick(ends);
    }
  }
  return bytes;
}

// Whatever the bytes, the reader ends in a clean read or in the one syntax error message, with
// only echo lines before it that match what it stored, and no other field changed.
TEST(ReadParameterFile, AnyBytesEndInCleanReadOrOneError) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The fixed seed brings a failing round back on a rerun. The distributions are left to the
  // standard library, so another library may produce other files.
  std::mt19937 random(20240517);
  const fs::path path = dir.path() / "quern.dat";

  for (int round = 0; round < 500; ++round) {
    const std::string bytes = random_file(random);
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(path, bytes);
    PortSettings settings = sentinel_settings();
    const Result result = read_file(path, settings);

    // An ASSERT, because the next line cuts off the header's length and would give nonsense, or
    // throw on a shorter output.
    ASSERT_TRUE(std::string_view(result.output).starts_with(kHeader));
    const std::string_view rest = std::string_view(result.output).substr(std::strlen(kHeader));
    const std::size_t error_at = rest.find(kError);
    if (result.status == 0) {
      EXPECT_EQ(error_at, std::string::npos);
    } else {
      ASSERT_NE(error_at, std::string::npos);
      EXPECT_TRUE(is_error_tail(rest.substr(error_at + kError.size()))) << rest;
      // Searching from one past the first match shows that the message occurs once only.
      EXPECT_EQ(rest.find(kError, error_at + 1), std::string::npos) << rest;
    }
    PortSettings replayed = sentinel_settings();
    // After a clean read error_at is npos, and substr then takes the whole rest; after an error it
    // takes just the echo lines before the message. Settings stored ahead of an error must
    // therefore be echoed too.
    EXPECT_TRUE(replay_echoes(rest.substr(0, error_at), replayed)) << rest;
    EXPECT_EQ(all_fields(settings), all_fields(replayed));
  }
}

class CurrentDirectory {
 public:
  // Saves the old directory before changing it. The current directory belongs to the whole
  // process, so it must be put back for later tests. Declare this after the TempDir: it is then
  // destroyed first, and the process has left the directory before it is removed.
  explicit CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

std::string read_all(std::FILE* file) {
  std::string text;
  // c is an int so that a byte 0xFF stays distinct from EOF. The function closes the file it is
  // given, so callers must not use it again.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(OpenParameterFile, LooksForLowerThenUpperCaseNameAndSaysWhyOneCannotBeRead) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  CurrentDirectory in_dir(dir.path());

  EXPECT_EQ(open_parameter_file(), nullptr);
  EXPECT_STREQ(parameter_file_failure(), "") << "none is no failure";

  // One that is there but holds no text is a failure with its reason; the upper-case name
  // is not looked for then.
  fs::create_directory("quern.dat");
  // Readable on purpose: if the search went on after the failed lower-case name, this file would
  // be opened and the test would notice. The two names need a file system that tells case apart.
  write_file("QUERN.DAT", "upper\r\n");
  EXPECT_EQ(open_parameter_file(), nullptr);
  EXPECT_STREQ(parameter_file_failure(), "quern.dat: Is a directory");
  fs::remove("quern.dat");
  fs::remove("QUERN.DAT");
  fs::create_directory("QUERN.DAT");
  EXPECT_EQ(open_parameter_file(), nullptr);
  EXPECT_STREQ(parameter_file_failure(), "QUERN.DAT: Is a directory");
  fs::remove("QUERN.DAT");

  write_file("QUERN.DAT", "upper\r\n");
  std::FILE* file = open_parameter_file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_all(file), "upper\r\n");  // opened as bytes: the reader does the text mode
  // The failed call before left a reason behind; a successful opening must clear it.
  EXPECT_STREQ(parameter_file_failure(), "");

  // QUERN.DAT is still there, so reading "lower" shows that the lower-case name wins when both can
  // be read.
  write_file("quern.dat", "lower");
  file = open_parameter_file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_all(file), "lower");
}

// A device never ends and a FIFO may never give a byte: neither is read, and the opening
// itself does not wait for a FIFO's writer.
TEST(OpenParameterFile, RefusesWhatIsNoRegularFileWithWhatItIs) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  CurrentDirectory in_dir(dir.path());
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  // The reasons name quern.dat, the name that was looked for, and not the target of the link.
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/zero", "quern.dat: a character device, not a regular file"},
      {"fifo", "quern.dat: a FIFO, not a regular file"},
  };
  for (const auto& [target, reason] : cases) {
    SCOPED_TRACE(target);
    // A link gives the test a character device without the rights needed to create one, and makes
    // the refusal depend on what the name leads to.
    fs::create_symlink(target, "quern.dat");
    EXPECT_EQ(open_parameter_file(), nullptr);
    EXPECT_STREQ(parameter_file_failure(), reason);
    // Removes the link itself, not its target, and frees the name for the next case.
    fs::remove("quern.dat");
  }
}

// The reading stops at its bounds with a line that says so, keeping what it read.
TEST(ReadParameterFile, StopsAtItsBoundsOfBytesAndLines) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string stopped =
      "QUERN.DAT goes on past 1048576 bytes or 65536 lines: the rest is "
      "not read\n";
  // Comment lines of 100 bytes after the setting, then one to make up size bytes in all.
  const auto comments_up_to = [](std::size_t size) {
    // Each full line is a semicolon, 98 x and a line feed, 100 bytes, which keeps it within one
    // piece. For 1048576 bytes, 1048569 remain after the setting: 10485 full lines and a last one
    // of 69 bytes. That is 10487 lines, so only the bound of bytes is tested. The last line needs
    // at least 2 bytes, or the subtraction below would wrap; the two sizes used leave 69 and 70.
    std::string file = "port=2\n";
    while (size - file.size() > 100) file += ";" + std::string(98, 'x') + "\n";
    return file + ";" + std::string(size - file.size() - 2, 'x') + "\n";
  };
  // The line cases hold 65536 and 65537 lines in about 64 KiB, so they meet the bound of lines
  // alone. Each bound is tried at its last accepted value and one past it.
  const struct {
    const char* name;
    std::string file;
    int status;
  } cases[] = {
      {"as many lines as are read", "port=2\n" + std::string(65535, '\n'), kParametersRead},
      {"one line more", "port=2\n" + std::string(65536, '\n'), kParametersTooLong},
      {"as many bytes as are read", comments_up_to(1 << 20), kParametersRead},
      {"one byte more", comments_up_to((1 << 20) + 1), kParametersTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path() / "quern.dat", c.file);
    PortSettings settings = sentinel_settings();
    const Result result = read_file(dir.path() / "quern.dat", settings);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output,
              kHeader + ">> PORT      = 2\n"s + (c.status == kParametersTooLong ? stopped : ""));
    EXPECT_EQ(settings.port, 2);
  }
}

// What a number beyond 16 bits was written as, for the refusal of what it became; a later
// value of the same key that fits takes its place.
TEST(ReadParameterFile, KeepsWhatANumberBeyond16BitsWasWrittenAs) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // 65544 reads as 8, which looks like an ordinary value, so only the written text reveals the
  // overflow. 32767 and -32768 still fit and leave no record, while -32769 wraps to 32767. The
  // last case asks for a key other than the one that overflowed. An empty text with 0 means no
  // record.
  const struct {
    std::string file;
    const char* key;
    std::string written;
    int16_t read_as;
  } cases[] = {
      {"baud=115200\n", "baud", "115200", -15872},
      {"baud = 115200 bps\n", "baud", "115200", -15872},
      {"stop=-32769\n", "stop", "-32769", 32767},
      {"data=65544\n", "data", "65544", 8},
      {"port=32767\tdata=-32768\n", "port", "", 0},
      {"port=32767\tdata=-32768\n", "data", "", 0},
      {"baud=115200\nbaud=2400\n", "baud", "", 0},
      {"baud=115200\n", "port", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir.path() / "quern.dat", c.file);
    PortSettings settings = sentinel_settings();
    read_file(dir.path() / "quern.dat", settings);
    // Takes only a key, so the record lives outside the settings; it is asked for right after the
    // read it belongs to, before another file is read.
    const NumberBeyond16Bits number = parameter_number_beyond_16_bits(c.key);
    EXPECT_EQ(number.written, c.written);
    EXPECT_EQ(number.read_as, c.read_as);
  }
}

}  // namespace
}  // namespace quern
