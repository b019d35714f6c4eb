// The text view in whole runs: what a device writes shows in the window cell for cell as a
// well-kept terminal emulator (libvterm) shows the same bytes on a screen of the window's
// size, and nothing of it reaches the user's terminal as a sequence or goes back on the line.

#include <string>
#include <vector>

#include "emulated_screen.h"
#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

constexpr int kRows = 30;
constexpr int kColumns = 100;
constexpr int kFirstRow = 9;
constexpr int kWindowRows = kRows - 3 - kFirstRow + 1;  // above the rule, keys and message

struct Fixture {
  const char* name;
  std::string bytes;
};

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

std::vector<Fixture> fixtures() {
  return {
      {"Utf8",
       "Gr\xc3\xbc\xc3\x9f"
       "e caf\xc3\xa9 \xe2\x9c\x93\r\n"
       "\xe4\xb8\xad\xe6\x96\x87 wide, an emoji \xf0\x9f\x98\x80 and a broken \xe2\x9c one\r\n"},
      {"SystemdBoot",
       "[  \x1b[0;32mOK  \x1b[0m] Started \x1b[0;1;39mJournal Service\x1b[0m.\r\n"
       "[\x1b[0;1;31mFAILED\x1b[0m] Failed to start \x1b[0;1;39mBluetooth\x1b[0m.\r\n"
       "\x1b[0;1;33mWarning:\x1b[0m \x1b[4mclock\x1b[24m skew, \x1b[7mreverse\x1b[27m "
       "\x1b[38;5;208m256 colours\x1b[0m \x1b[48;5;22mon green\x1b[0m\r\n"},
      {"UBootCountdown",
       "Hit any key to stop autoboot:  3 \b\b\b 2 \b\b\b 1 \b\b\b 0 \r\n"
       "progress 10%\rprogress 55%\rprogress 100%\r\n"},
      {"TabTable",
       "name\tvalue\tunit\r\ntemp\t41.5\tC\r\nfan\t2200\trpm\r\n"
       "x\ty\tz\tw\tv\tu\tt\ts\tr\tq\tp\to\tn\r\n"},
      {"DeviceMenu",
       "boot log before the menu\r\n\x1b[2J\x1b[H\x1b[1;44m Setup \x1b[0m\x1b[3;5H"
       "\x1b(0lqqqqqqqqqqk\x1b(B\x1b[4;5H\x1b(0x\x1b(B 1 Network\x1b[4;16H\x1b(0x\x1b(B"
       "\x1b[5;5H\x1b(0mqqqqqqqqqqj\x1b(B\x1b[10;1Hchoice: \x1b[K"},
      {"LineFeedAlone", "boards often\nsend LF\nalone\n"},
      {"Scrolling",
       [] {
         std::string many;
         for (int i = 1; i <= 60; ++i) many += "scrolled line " + std::to_string(i) + "\r\n";
         return many + "\x1b[5;10r\x1b[10;1Hin a region\n\n\n\x1b[r";
       }()},
  };
}

class TextViewTest : public testing::TestWithParam<Fixture> {};

TEST_P(TextViewTest, ShowsTheDevicesBytesAsATerminalWould) {
  TempDir dir;
  TempDir line_dir;
  const auto line = SerialLine::open_pty(line_dir.file("line"));
  ASSERT_TRUE(line);
  RunOptions options;
  options.working_dir = dir.path();
  options.args = {"-c", "cap.txt", line->path()};
  options.rows = kRows;
  options.columns = kColumns;
  options.separate_stderr = true;
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_text(4, kWaiting));

  // Titles, clipboard writes, queries and mode changes among the text: none of them may
  // reach the terminal or be answered.
  const std::string hostile =
      "\x1b]0;pwned\x07\x1b]52;c;Zm9v\x07\x1b[6n\x1b[c\x1bP$q m\x1b\\\x1b[?1h";
  const std::string bytes = hostile + GetParam().bytes;
  ASSERT_TRUE(line->write(bytes));

  // The reference: a terminal of the window's size that starts lines at their start on LF.
  // It is given only the text, since the sequences above change nothing that a terminal shows;
  // and libvterm answers the status request with a malformed format ("0$r%.s"), which glibc
  // prints but the sanitizers' format check reads as a string it is not.
  EmulatedScreen reference(kWindowRows, kColumns, nullptr, nullptr);
  reference.feed("\x1b[20h");
  reference.feed(GetParam().bytes);
  std::string difference;
  const bool same = run->wait_for(
      [&] {
        difference.clear();
        for (int row = 1; row <= kWindowRows && difference.empty(); ++row) {
          for (int column = 1; column <= kColumns; ++column) {
            const Cell want = reference.cell(row, column);
            const Cell got = run->cell(kFirstRow + row - 1, column);
            if (got.glyph != want.glyph || got.fg != want.fg || got.bg != want.bg ||
                got.reverse != want.reverse || got.bold != want.bold) {
              difference = "window row " + std::to_string(row) + ", column " +
                           std::to_string(column) + ": shows '" + got.glyph + "' " +
                           std::to_string(got.fg) + "/" + std::to_string(got.bg) +
                           ", the reference '" + want.glyph + "' " + std::to_string(want.fg) + "/" +
                           std::to_string(want.bg);
              break;
            }
          }
        }
        return difference.empty();
      },
      "the window as the reference shows it");
  EXPECT_TRUE(same) << difference << "\n" << run->screen_dump();

  EXPECT_EQ(run->title(), "") << "a title from the line reached the terminal";
  for (const char* sequence : {"\x1b]", "\x1bP", "\x1b[?1h", "\x1b[6n", "\x1b[c", "\x1b(0"}) {
    EXPECT_EQ(run->raw_output().find(sequence), std::string::npos)
        << testing::PrintToString(std::string(sequence)) << " reached the terminal";
  }
  ASSERT_TRUE(run->type("q"));
  ASSERT_TRUE(run->wait_exit());
  EXPECT_TRUE(run->modes_restored());
  EXPECT_EQ(line->take_sent(), "") << "Quern never answers on the line";
  const auto stored = read_file(dir.file("cap.txt"));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("\x1b]0;pwned"), std::string::npos) << "the capture keeps the bytes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextViewTest, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<Fixture>& one) {
                           return std::string(one.param.name);
                         });

}  // namespace
}  // namespace quern
