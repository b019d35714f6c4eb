// The screen in the terminals people use: code page 437 glyphs in a UTF-8 locale and ASCII
// stand-ins in any other, the bright text colours in xterm and on the Linux console, and only
// sequences the Linux console knows.

#include <cstdlib>
#include <set>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

// One escape sequence of the program's output: for CSI, its parameter bytes and final byte.
struct Sequence {
  // True only for ESC followed by '['; for any other sequence the parameters stay empty and the
  // final byte is whatever follows ESC.
  bool csi = false;
  std::string parameters;
  // Stays 0 when the output ends before the sequence does.
  char final_byte = 0;
  std::string bytes;
};

// Cuts one Sequence at each ESC: "\x1b[0;1m" gives parameters "0;1" and final byte 'm'. Without
// '[' it takes just two bytes, so ESC ( B yields '(' and leaves the B as text. That is enough
// here, as console_knows refuses whatever is not CSI.
std::vector<Sequence> escape_sequences(std::string_view raw) {
  std::vector<Sequence> found;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\x1b') continue;
    Sequence one;
    size_t end = i + 1;
    if (end < raw.size() && raw[end] == '[') {
      one.csi = true;
      // The range 0x20 to 0x3F holds digits, ';' and '?' but also intermediate bytes, so the first
      // byte outside it is the final one.
      ++end;
      while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x3F) one.parameters += raw[end++];
    }
    if (end < raw.size()) one.final_byte = raw[end];
    // For a sequence cut off by the end of the output the count is one too large, which substr
    // clamps.
    one.bytes = std::string(raw.substr(i, end + 1 - i));
    found.push_back(one);
    // The loop's own increment then steps past the final byte.
    i = end;
  }
  return found;
}

// Splits at ';' and reads an empty parameter as 0, the SGR default: "" gives {0} and "1;;4" gives
// {1, 0, 4}. The result is never empty.
std::vector<int> numbers(const std::string& parameters) {
  std::vector<int> out;
  size_t start = 0;
  for (;;) {
    const size_t end = parameters.find(';', start);
    // For the last parameter end is npos; the difference is still huge, and substr stops at the
    // end of the string.
    out.push_back(std::atoi(parameters.substr(start, end - start).c_str()));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// The SGR parameter lists of the output.
std::vector<std::vector<int>> renditions(std::string_view raw) {
  std::vector<std::vector<int>> found;
  for (const Sequence& one : escape_sequences(raw)) {
    if (one.csi && one.final_byte == 'm') found.push_back(numbers(one.parameters));
  }
  return found;
}

// The ECMA-48 colour number (0-7) of a bright PC text colour (8-15): PC order swaps red and blue.
int ansi_of(int pc_colour) {
  // Bit 3, the brightness, falls away, bit 1 stays and bits 0 and 2 change places: 12 (light red)
  // gives 1, 11 (light cyan) gives 6.
  return (pc_colour & 2) | ((pc_colour & 1) << 2) | ((pc_colour & 4) >> 2);
}

// Looks at one SGR list by itself: bold and colour must stand in the same list, in either order.
// For colour 14 (ansi 3) a 93 is enough; 1 with 33 counts only if bold_counts.
bool sets_bright(const std::vector<int>& sgr, int pc_colour, bool bold_counts) {
  const int ansi = ansi_of(pc_colour);
  bool bold = false;
  bool normal = false;
  for (const int p : sgr) {
    if (p == 90 + ansi) return true;
    bold |= p == 1;
    normal |= p == 30 + ansi;
  }
  return bold_counts && bold && normal;
}

// Escapes control bytes, so that a failure message does not itself send sequences to the terminal
// showing the test log.
std::string printable(std::string_view bytes) { return testing::PrintToString(std::string(bytes)); }

// The helpers follow the program's dialogue and must be called in order: start, go_ahead, answer,
// quit. A failed ASSERT returns only from the helper it is in, so the tests wrap each call in
// ASSERT_NO_FATAL_FAILURE.
class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("com1"));
    ASSERT_TRUE(line_);
  }

  void start(const std::vector<std::pair<std::string, std::string>>& env) {
    RunOptions options;
    options.working_dir = dir_.path();
    options.env = {{"QUERN_COM1", line_->path()}, {"TZ", "UTC"}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.separate_stderr = true;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
  }

  // A terminal still in line mode would echo the key and hold it back until Enter, hence the wait
  // for raw input before typing.
  void go_ahead() {
    ASSERT_TRUE(run_->wait_for_text(4, kGoAhead));
    ASSERT_TRUE(run_->wait_for_raw_input());
    ASSERT_TRUE(run_->type("k"));
    ASSERT_TRUE(run_->wait_for_text(4, kNamePrompt));
  }

  // Needs the name prompt that go_ahead ends on. The capture is then cap.txt in dir_, with a
  // maximum of 1000.
  void answer() {
    ASSERT_TRUE(run_->type("cap.txt\r"));
    ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
    ASSERT_TRUE(run_->type("1000\r"));
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  }

  void quit() {
    ASSERT_TRUE(run_->type("Q"));
    // Empty when the program has not ended in time, so it is tested before the status is read.
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << "still running\n" << run_->screen_dump();
    EXPECT_EQ(*status, 0) << describe(*status) << "\n" << run_->screen_dump();
    EXPECT_EQ(run_->screen_row(1), "Bye...");
    EXPECT_TRUE(run_->modes_restored());
  }

  // Members are destroyed from the last up: the run, then the line, then the directories they use.
  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

// Bytes from the line whose glyphs tell the two ways of drawing apart.
const std::string kPictureBytes = "\x01\xb0\xc9\xcd\xfe\x80|";

// An empty value counts as unset, and LC_ALL goes before LC_CTYPE, which goes before LANG; utf8 is
// the outcome expected from that order.
struct LocaleCase {
  const char* name;
  const char* lang;
  const char* lc_all;
  const char* lc_ctype;
  bool utf8;
};

class LocaleTest : public TerminalTest, public testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleTest, GlyphsFollowTheLocalesCharacterSet) {
  const LocaleCase& locale = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      start({{"LANG", locale.lang}, {"LC_ALL", locale.lc_all}, {"LC_CTYPE", locale.lc_ctype}}));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer());
  ASSERT_TRUE(line_->write(kPictureBytes));
  // The '|' is the last of the seven bytes, so once it stands in column 7 the six before it are
  // drawn too.
  ASSERT_TRUE(run_->wait_for([&] { return run_->cell(9, 7).glyph == "|"; }, "the bytes shown"));

  const std::string rule = repeated(locale.utf8 ? "═" : "=", 80);
  for (const int row : {2, 8, 23}) {
    EXPECT_EQ(run_->screen_row(row), rule) << "row " << row << "\n" << run_->screen_dump();
  }
  if (locale.utf8) {
    EXPECT_EQ(run_->screen_row(9), "☺░╔═■Ç|");
  } else {
    const std::string window = run_->screen_row(9);
    // Each received byte must take one ASCII character. The size is asserted first because
    // window[3], the place of 0xCD, is read next.
    ASSERT_EQ(window.size(), 7u) << printable(window);
    EXPECT_EQ(window[3], '=') << printable(window);
    for (const char c : window) EXPECT_TRUE(c > 0x20 && c < 0x7F) << printable(window);
  }
  ASSERT_NO_FATAL_FAILURE(quit());

  // Checked after quit, so that the drawing on the way out is covered as well.
  if (!locale.utf8) {
    const std::string raw = run_->raw_output();
    for (size_t i = 0; i < raw.size(); ++i) {
      // Without the cast a signed char would be below 0x80 whatever the byte. The excerpt starts
      // 20 bytes earlier, or at 0 where the subtraction would wrap: byte 50 shows bytes 30 to 69.
      ASSERT_LT(static_cast<unsigned char>(raw[i]), 0x80)
          << "byte " << i << " of the output: " << printable(raw.substr(i > 20 ? i - 20 : 0, 40));
    }
  }
  // The file keeps the bytes as received, whatever the screen made of them.
  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_NE(capture->find(kPictureBytes), std::string::npos) << printable(*capture);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest,
                         testing::Values(LocaleCase{"C", "C", "C", "", false},
                                         LocaleCase{"Posix", "POSIX", "", "", false},
                                         LocaleCase{"AllOverridesAUtf8Lang", "C.UTF-8", "C", "",
                                                    false},
                                         LocaleCase{"CUtf8", "C.UTF-8", "C.UTF-8", "", true},
                                         LocaleCase{"CtypeAlone", "C", "", "C.UTF-8", true}),
                         [](const testing::TestParamInfo<LocaleCase>& locale) {
                           // The name becomes part of the test's name, where GoogleTest takes only
                           // letters, digits and underscores.
                           return std::string(locale.param.name);
                         });

class BrightColourTest : public TerminalTest, public testing::WithParamInterface<const char*> {};

// The emulator shows the colour index; the raw output shows how it was asked for, since the Linux
// console is told bright colours only by SGR 90-97 (console_codes(4)).
TEST_P(BrightColourTest, BrightTextColoursAreShownBright) {
  const std::string term = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({{"TERM", term}}));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  // Colours are read at each stage, because row 4 is drawn anew: a yellow prompt, bright white
  // input, then light cyan while waiting.
  EXPECT_EQ(run_->cell(1, 1).fg, kBrightWhite);
  EXPECT_EQ(run_->cell(4, 1).fg, kYellow);
  ASSERT_TRUE(run_->type("cap"));
  // The typed name begins in column 38, so its third letter lands in column 40.
  ASSERT_TRUE(run_->wait_for([&] { return run_->cell(4, 40).glyph == "p"; }, "the name typed"));
  EXPECT_EQ(run_->cell(4, 38).fg, kBrightWhite);
  EXPECT_EQ(run_->cell(4, 38).bg, kBlack);
  ASSERT_TRUE(run_->type(".txt\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
  ASSERT_TRUE(run_->type("1000\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  EXPECT_EQ(run_->cell(3, 1).fg, kLightCyan);
  EXPECT_EQ(run_->cell(4, 1).fg, kLightCyan);
  ASSERT_TRUE(line_->write("A"));
  // Waits for both places, as the status row and the window need not be drawn at the same moment.
  ASSERT_TRUE(run_->wait_for(
      [&] { return run_->cell(7, 58).glyph == "D" && run_->cell(9, 1).glyph == "A"; },
      "the status field and the character"));
  EXPECT_EQ(run_->cell(7, 58).fg, kLightRed);
  EXPECT_EQ(run_->cell(7, 58).bg, kBlue);
  EXPECT_EQ(run_->cell(9, 1).fg, kYellow);
  EXPECT_EQ(run_->cell(7, 1).fg, kBrightWhite);

  const bool console = term == "linux";
  const auto sgrs = renditions(run_->raw_output());
  for (const int colour : {kBrightWhite, kLightCyan, kLightRed, kYellow}) {
    bool bright = false;
    // One fitting list anywhere in the output is enough. On the console bold does not count, so
    // light red must come as 91; xterm may also get 1 with 31.
    for (const auto& sgr : sgrs) bright |= sets_bright(sgr, colour, !console);
    EXPECT_TRUE(bright) << "colour " << colour << " never asked for bright in "
                        << printable(run_->raw_output());
  }
  ASSERT_NO_FATAL_FAILURE(quit());
}

INSTANTIATE_TEST_SUITE_P(Terminals, BrightColourTest, testing::Values("xterm-256color", "linux"),
                         [](const testing::TestParamInfo<const char*>& term) {
                           return std::string(term.param) == "linux" ? std::string("LinuxConsole")
                                                                     : std::string("Xterm");
                         });

// What console_codes(4) lists: CSI final bytes, DEC private modes, SGR parameters.
bool console_knows(const Sequence& one) {
  static const std::string kFinals = "@ABCDEFGHJKLMPXacdefghlmnqrsu`";
  static const std::set<int> kPrivateModes = {1, 3, 5, 6, 7, 8, 9, 25, 1000};
  static const std::set<int> kRenditions = {0,  1,  2,  3,  4,  5,  7,  10, 11,
                                            12, 21, 22, 23, 24, 25, 27, 39, 49};
  // A cut-off sequence fails here too, since its final byte 0 is not in kFinals.
  if (!one.csi || kFinals.find(one.final_byte) == std::string::npos) return false;
  std::string parameters = one.parameters;
  const bool dec_private = !parameters.empty() && parameters[0] == '?';
  if (dec_private) parameters.erase(0, 1);
  // Only '?' was taken off, so other private markers, intermediate bytes and colons, as in
  // "38:5:208", are refused.
  if (parameters.find_first_not_of("0123456789;") != std::string::npos) return false;
  const std::vector<int> values = numbers(parameters);
  // The console keeps at most 16 parameters of a sequence.
  if (values.size() > 16) return false;
  if (dec_private) {
    // One mode per sequence: "?25l" passes, "?25;1000h" does not.
    return (one.final_byte == 'h' || one.final_byte == 'l') && values.size() == 1 &&
           kPrivateModes.count(values[0]) == 1;
  }
  // For the other final bytes the parameter values are not looked at.
  if (one.final_byte != 'm') return true;
  for (size_t i = 0; i < values.size(); ++i) {
    const int p = values[i];
    if (p == 38 || p == 48) {
      // Its colour follows as 5;x or 2;r;g;b.
      if (i + 1 >= values.size() || (values[i + 1] != 5 && values[i + 1] != 2)) return false;
      // Moves to the last number of the colour: in 38;5;208 from 38 to 208, with 2 over r, g and
      // b. A list that ends sooner, such as "38;5", fails the next test.
      i += values[i + 1] == 5 ? 2 : 4;
      if (i >= values.size()) return false;
      continue;
    }
    const bool colour = (p >= 30 && p <= 37) || (p >= 40 && p <= 47) || (p >= 90 && p <= 97) ||
                        (p >= 100 && p <= 107);
    if (!colour && kRenditions.count(p) == 0) return false;
  }
  return true;
}

// Drives one run through prompts, message, scrolling, clearing and exit, then checks all it wrote,
// so a sequence is covered only if some step here provokes it.
TEST_F(TerminalTest, LinuxConsoleKnowsEverySequenceOfARun) {
  ASSERT_NO_FATAL_FAILURE(start({{"TERM", "linux"}}));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  // A message on row 25 with its bell, and the cursor hidden while it waits.
  ASSERT_TRUE(run_->type("\r"));
  ASSERT_TRUE(run_->wait_for_text(25, "You have to enter a string, to cancel press <ESC>"));
  ASSERT_TRUE(run_->type("x"));
  ASSERT_TRUE(run_->wait_for([&] { return run_->screen_row(25).empty(); }, "message gone"));
  ASSERT_TRUE(run_->type("\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
  ASSERT_TRUE(run_->type("1000\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  // At 80 columns this fills 15 rows, one more than rows 9 to 22 between the rules, so the window
  // has to scroll. The counter reaches 1200 although the maximum is 1000.
  ASSERT_TRUE(line_->write(std::string(1200, 'w')));
  ASSERT_TRUE(run_->wait_for_text(7, "# RxChr: 1200"));
  ASSERT_TRUE(run_->type("C"));
  ASSERT_TRUE(run_->wait_for([&] { return run_->screen_row(9).empty(); }, "window cleared"));
  ASSERT_NO_FATAL_FAILURE(quit());

  const std::string raw = run_->raw_output();
  for (const Sequence& one : escape_sequences(raw)) {
    EXPECT_TRUE(console_knows(one)) << printable(one.bytes);
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    // Printable bytes and ESC are passed over; of the other control bytes only five are allowed. A
    // shift-out (0x0E), for one, would switch the console's character set.
    if (byte >= 0x20 || byte == 0x1b) continue;
    EXPECT_TRUE(byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r')
        << "control byte " << int{byte} << " at " << i;
  }
  // Shows that the message with its bell really was part of the output checked above.
  EXPECT_NE(raw.find('\a'), std::string::npos);
}

}  // namespace
}  // namespace quern
