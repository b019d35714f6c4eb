/*
 * Feeds byte strings to a terminal view and checks the cells, the cursor, the changed rows and the
 * rows handed to its sink. Some tests run the same bytes through a reference terminal and ask for
 * no differences; the others compare with results written out by hand, among them the cases where
 * the two are meant to differ. Small helpers turn a grid into UTF-8 rows, so that expectations
 * read as text, while colours and attributes are checked on single cells. Feeds to one view build
 * on each other, so their order within a test matters.
 */
#include "ui/text_view.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "reference_terminal.h"
#include "terminal_bytes.h"
#include "ui/char_width.h"
#include "ui/terminal_colours.h"

namespace quern {
namespace {

// The length goes along with the pointer, so a piece needs no null at its end and may stop inside
// an escape sequence or a UTF-8 character.
void feed(TextView& view, std::string_view bytes) {
  view.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A row as UTF-8, without the blanks at its end.
std::string row_text(const CellGrid& grid, int row) {
  // A wide character fills two cells, the second holding kWideTail. That marker is left out, so a
  // position in the text is not a column number once a row holds wide characters.
  std::string text;
  for (int c = 0; c < grid.columns(); ++c) {
    const char32_t ch = grid.cell(row, c).ch;
    if (ch != kWideTail) append_utf8(ch, text);
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row comes out as
  // an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::vector<std::string> rows_of(const CellGrid& grid) {
  std::vector<std::string> rows;
  for (int r = 0; r < grid.rows(); ++r) rows.push_back(row_text(grid, r));
  return rows;
}

std::vector<std::string> rows_of(const TextView& view) { return rows_of(view.grid()); }

// Compares cells rather than text, since row text would hide a wrong colour or attribute. The
// loops run over a's shape, so b must have at least as many rows and columns.
bool same_cells(const CellGrid& a, const CellGrid& b) {
  for (int r = 0; r < a.rows(); ++r) {
    for (int c = 0; c < a.columns(); ++c) {
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
    }
  }
  return true;
}

// What devices write, shown cell for cell as libvterm shows it, and the same when the bytes
// come one at a time. The rows named are checked as text too, so that the view and its
// reference cannot agree on showing nothing.
TEST(TextView, DeviceOutputShowsAsTheReferenceShowsIt) {
  // The literals are split after a hex escape where the next letter, such as e or c, would be read
  // as one more hex digit. An octal escape ends after three digits, so \0337 is ESC followed by 7.
  const struct {
    const char* name;
    int rows;
    int columns;
    std::string_view bytes;
    std::vector<std::string> first_rows;
  } fixtures[] = {
      {"UTF-8 with accents, CJK, an emoji and a broken sequence",
       4,
       20,
       "Gr\xC3\xBC\xC3\x9F"
       "e caf\xC3\xA9 \xE2\x9C\x93\r\n"
       "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 e\xCC\x81\r\n"
       "bad \xE2\x9C"
       "x \xC3 \x80 end\r\n",
       {"Grüße café ✓", "中文 😀 e", "bad �x � � end"}},
      {"a coloured boot log, CR LF",
       6,
       60,
       "[  \033[0;32mOK\033[0m  ] Started \033[0;1;39mJournal Service\033[0m.\r\n"
       "[\033[0;1;31mFAILED\033[0m] Failed to start \033[0;1;39mNetwork\033[0m.\r\n"
       "See 'systemctl status network.service' for details.\r\n"
       "[  \033[0;32mOK\033[0m  ] Reached target \033[0;1;39mMulti-User System\033[0m.\r\n"
       "\033[0;38;5;208mwarning\033[0m \033[38;2;0;135;255mtruecolour\033[39m\r\n",
       {"[  OK  ] Started Journal Service.", "[FAILED] Failed to start Network."}},
      {"a U-Boot countdown with BS and CR",
       3,
       40,
       "Hit any key to stop autoboot:  3 \b\b\b 2 \b\b\b 1 \b\b\b 0 \r\n"
       "Loading kernel 42%\rLoading kernel 100%\r\n",
       {"Hit any key to stop autoboot:  0", "Loading kernel 100%"}},
      {"a table with tabs",
       4,
       40,
       "name\tsize\tdate\r\nkernel\t4096\t2026-01-01\r\nx\t\t1\r\n",
       {"name    size    date", "kernel  4096    2026-01-01", "x               1"}},
      {"a device menu: clear, cursor moves, DEC line drawing",
       8,
       30,
       "\033)0\033[2J\033[H\033(0lqqqqqqqqqqk\033(B\r\n"
       "\033(0x\033(B \033[1mMain menu\033[m\033[2;12H\033(0x\033(B\r\n"
       "\033(0tqqqqqqqqqqu\033(B\r\n"
       "\033(0x\033(B 1 Boot \033[4;12H\033(0x\033(B\r\n"
       "\016mqqqqqqqqqqj\017\r\n"
       "\033[7;1H\033[7mChoice:\033[m \033[?25l\033[K\0337\033[4;3H\033[1;33;44m1\0338",
       {"┌──────────┐", "│ Main menu│", "├──────────┤", "│ 1 Boot   │", "└──────────┘"}},
      {"a progress bar in a scroll region, a status line kept below",
       6,
       20,
       "\033[1;4r\033[6;1Hstatus: ok\033[4;1H"
       "line 1\nline 2\nline 3\nline 4\nline 5\n"
       "\033[1;1H\033Mtop\033[2;1H\033[2Linserted\033[3;1H\033[M\033[r\033[5;1Hx",
       {"top", "inserted", "line 3", "", "x", "status: ok"}},
      {"wide characters at the last column",
       3,
       7,
       "abcdef\xE4\xB8\xAD"
       "x\r\n\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\r\n"
       "ab\xE4\xB8\xAD"
       "cd\033[1;3Hz",
       {"中z 中", "中", "ab中cd"}},
      {"wrap pending: a full row, then CR LF, BS, a cursor move",
       4,
       5,
       "12345\r\nabcde\bX\r\nvwxyz\033[Dq\033[4;1Hmnopq",
       {"12345", "abcXe", "vwxqz", "mnopq"}},
      {"erasing and editing in colour",
       4,
       12,
       "\033[41mred line\033[K\r\n\033[mabcdefghij\033[1;3H\033[2P\033[2@\033[44m\033[3X"
       "\033[2;5H\033[1K\033[3;1H\033[7mrev\033[J",
       {"re   ine", "     fghij", "rev"}},
  };
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    ViewAndReference pair(fixture.rows, fixture.columns);
    pair.feed(fixture.bytes);
    EXPECT_EQ(pair.differences(), "");
    const std::vector<std::string> rows = rows_of(pair.view);
    // Rows are named from the top and may stop short of the grid's height, but must not exceed it.
    // In the wide-character case two scrolls leave 中中中 in row 0; z then lands on the left half of
    // the second one, whose right half goes blank: "中z 中".
    for (std::size_t r = 0; r < fixture.first_rows.size(); ++r) {
      EXPECT_EQ(rows[r], fixture.first_rows[r]) << "row " << r;
    }
    // One byte a call cuts escape sequences and UTF-8 characters at every possible place, so this
    // fails if the view loses a half-read sequence between calls.
    TextView bytewise(fixture.rows, fixture.columns);
    for (const char byte : fixture.bytes) feed(bytewise, std::string_view(&byte, 1));
    EXPECT_TRUE(same_cells(bytewise.grid(), pair.view.grid()));
    // The cells do not tell where the cursor stands, so it is compared separately.
    EXPECT_EQ(bytewise.cursor_row(), pair.view.cursor_row());
    EXPECT_EQ(bytewise.cursor_column(), pair.view.cursor_column());
  }
}

// One letter is written after each change of pen, so column n shows the state after the nth
// sequence. The first sixteen colours are stored in the PC's order, with red and blue swapped:
// ANSI 1 becomes 4, and bright blue, ANSI 12, becomes 9. Higher palette numbers stay as they are,
// but for 255.
TEST(TextView, ColoursAndAttributesAsTheDeviceSetThem) {
  TextView view(1, 12);
  feed(view,
       "\033[31ma\033[1;4;3;5;7;9mb\033[22;23;24;25;27;29mc\033[92;104md\033[38;5;9;48;5;200me"
       "\033[38;5;255mf\033[38;2;255;0;0mg\033[38:2::0:0:255mh\033[39;49mi\033[21mj\033[0mk");
  const auto cell = [&](int c) { return view.grid().cell(0, c); };
  EXPECT_EQ(cell(0).fg, 4);  // ANSI red is the PC's 4
  EXPECT_EQ(cell(1).attributes,
            kCellBold | kCellUnderline | kCellItalic | kCellBlink | kCellReverse | kCellStrike);
  // 22 to 29 switch the attributes off one by one, without a full reset, so a code that clears too
  // little shows here.
  EXPECT_EQ(cell(2).attributes, 0);
  EXPECT_EQ(cell(3).fg, 10);  // bright green
  EXPECT_EQ(cell(3).bg, 9);   // bright blue
  EXPECT_EQ(cell(4).fg, 12);  // 256-colour 9, bright red
  EXPECT_EQ(cell(4).bg, 200);
  EXPECT_EQ(cell(5).fg, 254);  // 255 stands for the terminal's colour
  // Pure red is the corner of the 6x6x6 cube: 16 + 36 * 5 = 196. Blue, two lines down, is 16 + 5 =
  // 21.
  EXPECT_EQ(cell(6).fg, 196);
  EXPECT_EQ(cell(7).fg, 21);  // with a colour space left empty
  EXPECT_EQ(cell(8).fg, kTerminalDefault);
  EXPECT_EQ(cell(8).bg, kTerminalDefault);
  // SGR 21 counts as an underline here, not as the end of bold.
  EXPECT_EQ(cell(9).attributes, kCellUnderline);
  EXPECT_EQ(cell(10), (ScreenCell{'k'}));
}

TEST(TextView, TruecolourTakesTheNearestOfTheCubeAndTheGreys) {
  // Cube levels are 0, 95, 135, 175, 215 and 255, and the greys are 8 + 10n from 232 on. So
  // 95,135,175 is 16 + 36 + 2 * 6 + 3 = 67. For 47,48,0 the grey 28 (234) has a squared distance
  // of 1545, against 4418 for the cube's 0,95,0. The grey 238 would be entry 255, which is
  // reserved for the terminal's colour, so 254 is expected.
  const struct {
    uint8_t red, green, blue;
    uint8_t palette;
  } cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {95, 135, 175, 67},   {250, 5, 5, 196},
      {128, 128, 128, 244}, {8, 8, 8, 232},       {238, 238, 238, 254}, {47, 48, 0, 234},
      {100, 100, 110, 242}, {0, 135, 255, 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(palette_of_rgb(c.red, c.green, c.blue), c.palette)
        << int{c.red} << "," << int{c.green} << "," << int{c.blue};
  }
}

TEST(TextView, CharacterWidthsFollowUnicode) {
  // Zero stands for marks and joiners that take no column. A leading Hangul consonant (0x1100) is
  // 2 wide and the vowel after it (0x1160) 0, so together they fill the two columns of one
  // syllable. The soft hyphen 0xAD counts as an ordinary character of width 1.
  const struct {
    char32_t c;
    int width;
  } cases[] = {
      {'a', 1},     {0xE9, 1},    {0xAD, 1},     {0x301, 0},  {0x200B, 0}, {0x200D, 0},
      {0xFE0F, 0},  {0x1160, 0},  {0x3099, 0},   {0x1100, 2}, {0x4E2D, 2}, {0x3000, 2},
      {0xFF21, 2},  {0x1F600, 2}, {0x26A1, 2},   {0x2713, 1}, {0x2500, 1}, {0x20000, 2},
      {0x3FFFD, 2}, {0xE000, 1},  {0x10FFFF, 1}, {0xFFFD, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_width(c.c), c.width) << std::hex << static_cast<uint32_t>(c.c);
  }
}

// Random bytes after the grammar, in thousands of strings: whatever the view shows, libvterm
// shows too (but for the cases terminal_bytes.cpp leaves out).
TEST(TextView, RandomBytesShowAsTheReferenceShowsThem) {
  // The seed is a constant, so that a failing string can be met again on the next run.
  SeededChoices choices(20261226);
  const struct { int rows, columns; } sizes[] = {{5, 10}, {8, 20}, {24, 80}, {3, 7}};
  int failures = 0;
  // The four sizes take turns, 1000 strings each. The loop gives up at the third failure, since
  // one fault tends to show in many strings and would flood the log.
  for (int i = 0; i < 4000 && failures < 3; ++i) {
    const auto& size = sizes[i % 4];
    const std::string bytes = joined(terminal_pieces(choices, 60, size.rows));
    ViewAndReference pair(size.rows, size.columns);
    pair.feed(bytes);
    const std::string differences = pair.differences();
    if (!differences.empty()) {
      ++failures;
      // PrintToString escapes the control bytes, which would otherwise act on the terminal that
      // shows the log.
      ADD_FAILURE() << size.rows << "x" << size.columns << " " << testing::PrintToString(bytes)
                    << "\n"
                    << differences;
    }
  }
}

// Where the view does as xterm and DEC's terminals do and libvterm does otherwise.
TEST(TextView, DoesAsWellKeptTerminalsDoWhereTheReferenceDiffers) {
  // Results are written out because the reference cannot judge these. REP, for example: "ab" and
  // three more b in 4 columns give "abbb" and a "b" on the next row, with the cursor at 1,1. In
  // the DECSTR case the last x replaces the first cell; had insert mode survived, it would have
  // pushed the row to the right.
  const struct {
    const char* name;
    int rows;
    int columns;
    std::string_view bytes;
    std::vector<std::string> rows_shown;
    int cursor_row;
    int cursor_column;
  } cases[] = {
      {"REP repeats across the row's end", 2, 4, "ab\033[3b", {"abbb", "b"}, 1, 1},
      {"a wide character without autowrap takes the last two columns",
       1,
       4,
       "\033[?7labc\xE4\xB8\xAD",
       {"ab中"},
       0,
       2},
      {"DECSTR resets modes and pen, keeps the cells and the cursor",
       2,
       6,
       "\033[4h\033[?7l\033(0\033[1mab\033[!pq\033[1;1Hx",
       {"x␉q"},
       0,
       1},
      {"DECALN fills with plain E and homes",
       2,
       3,
       "\033[31m\033[2;2H\033#8",
       {"EEE", "EEE"},
       0,
       0},
      {"SCOSC and SCORC save and restore the cursor",
       2,
       6,
       "ab\033[s\r\ncd\033[ux",
       {"abx", "cd"},
       0,
       3},
      {"DECRC brings back the character set", 1, 6, "\0337\033(0q\0338q", {"q"}, 0, 1},
      {"overlong and surrogate UTF-8: a U+FFFD a byte",
       1,
       8,
       "\xC0\xAF|\xED\xA0\x80",
       {"��|���"},
       0,
       6},
      {"CUD stops at the scroll region's bottom",
       6,
       4,
       "\033[2;3r\033[2;1H\033[9Bx",
       {"", "", "x"},
       2,
       1},
      {"ICH works outside the scroll region", 4, 6, "abc\033[2;3r\033[1;1H\033[@x", {"xabc"}, 0, 1},
      {"a combining mark is dropped, its character stays", 1, 4, "e\xCC\x81x", {"ex"}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextView view(c.rows, c.columns);
    feed(view, c.bytes);
    const std::vector<std::string> rows = rows_of(view);
    for (std::size_t r = 0; r < c.rows_shown.size(); ++r) EXPECT_EQ(rows[r], c.rows_shown[r]);
    // Cursor positions count from 0, whereas those in the escape sequences count from 1.
    EXPECT_EQ(view.cursor_row(), c.cursor_row);
    EXPECT_EQ(view.cursor_column(), c.cursor_column);
  }
}

TEST(TextView, DecstrAndRisShowTheCursorAgain) {
  TextView view(2, 4);
  feed(view, "\033[?25l");
  EXPECT_FALSE(view.cursor_visible());
  feed(view, "\033[!p");
  EXPECT_TRUE(view.cursor_visible());
  feed(view, "\033[?25l\033[1mab\033c");
  EXPECT_TRUE(view.cursor_visible());
  // RIS also clears the screen: the "ab" written just before it is gone.
  EXPECT_EQ(rows_of(view), (std::vector<std::string>{"", ""}));
}

// A sink that keeps the text of the rows it is given, oldest first. The text is built during the
// call, so the cells pointer is not held on to afterwards.
class Rows final : public RowSink {
 public:
  void row_left(const ScreenCell* cells, int columns) override {
    std::string text;
    for (int c = 0; c < columns; ++c) {
      if (cells[c].ch != kWideTail) append_utf8(cells[c].ch, text);
    }
    rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  std::vector<std::string> rows;
};

TEST(TextView, RowsScrolledOutOfTheTopGoToTheSink) {
  TextView view(3, 8);
  Rows history;
  view.set_row_sink(&history);
  feed(view, "one\r\ntwo\r\nthree\r\nfour\nfive");
  // With three rows, the line feed before "four" pushes out "one" and the one before "five" pushes
  // out "two".
  EXPECT_EQ(history.rows, (std::vector<std::string>{"one", "two"}));
  // A full-screen redraw and a region smaller than the screen keep their rows.
  feed(view, "\033[2J\033[Hsix\033[1;2r\033[2;1H\n\n\033[r");
  // The two line feeds at the bottom of region 1-2 scroll "six" away, yet it does not reach the
  // sink, because the region does not cover the screen.
  EXPECT_EQ(history.rows.size(), 2u);
  // DL in the top row, SU and autowrap move the whole screen: their rows leave at the top.
  feed(view, "\033[Height\033[M\033[3;1Hseven\033[2S\033[3;1H12345678x");
  // DL sends "eight". "seven" is then written in row 3, and SU by 2 sends the two blank rows above
  // it, which leaves it at the top. The x after eight digits wraps on the last row, and that
  // scroll sends "seven".
  EXPECT_EQ(history.rows, (std::vector<std::string>{"one", "two", "eight", "", "", "seven"}));
}

TEST(TextView, ResizeKeepsTheCursorsRowInView) {
  TextView view(4, 6);
  Rows history;
  view.set_row_sink(&history);
  // Setting a scroll region homes the cursor, so it is saved before and restored after; the resize
  // then finds it in the last row, at column 1.
  feed(view,
       "a\r\nb\r\nc\xE4\xB8\xAD"
       "de\r\nd\0337\033[1;2r\0338");
  view.resize(2, 4);
  // Two rows must hold the cursor's row 3, so rows 0 and 1 leave at the top, through the sink as
  // in a scroll. The rows that stay are cut on the right to 4 columns.
  EXPECT_EQ(history.rows, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows_of(view), (std::vector<std::string>{"c中d", "d"}));
  EXPECT_EQ(view.cursor_row(), 1);
  EXPECT_EQ(view.cursor_column(), 1);
  // Cut through a wide character: its left half goes blank.
  view.resize(2, 2);
  EXPECT_EQ(rows_of(view), (std::vector<std::string>{"c", "d"}));
  // The scroll region is the whole window again.
  feed(view, "\n");
  EXPECT_EQ(history.rows, (std::vector<std::string>{"a", "b", "c"}));
  // New columns stop tabs every 8; new rows come in blank below.
  view.resize(3, 20);
  feed(view, "\r\t\ty");
  EXPECT_EQ(rows_of(view), (std::vector<std::string>{"d", "                y", ""}));
}

// The views are fitted to the window they were made for at every start: the same shape,
// after scrolls have turned the grid's order of rows, shows the same and redraws it all.
TEST(TextView, ResizeToTheSameShapeKeepsWhatItShows) {
  TextView view(3, 5);
  feed(view, "a\r\nb\r\nc\r\nd\r\ne");
  const std::vector<std::string> shown = rows_of(view);
  // Called to empty the set of changed rows, so that the rows found in it below were marked by the
  // resize.
  static_cast<void>(view.grid().take_changed());
  view.resize(3, 5);
  EXPECT_EQ(rows_of(view), shown);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(view.grid().changed().contains(r)) << r;
  // One more scroll shows that the rows are still in the right order inside the grid and that the
  // cursor stayed on the last row.
  feed(view, "\r\nf");
  EXPECT_EQ(rows_of(view), (std::vector<std::string>{"d", "e", "f"}));
}

TEST(TextView, LineEndsAsTheDeviceNeeds) {
  // The options are, in order, what CR does, what LF does, and whether DEL moves the cursor back.
  // By default CR returns to column 0, LF starts a new line at column 0 and DEL is ignored. With
  // DEL on, two of them after "abc" step back to column 1 without erasing, so x replaces only the
  // b: "axc".
  const struct {
    TextViewOptions options;
    std::string_view bytes;
    std::vector<std::string> rows;
  } cases[] = {
      {{}, "ab\rc\nd", {"cb", "d", ""}},
      {{LineEnd::kNewLine}, "ab\rc\r", {"ab", "c", ""}},
      {{LineEnd::kIgnore}, "ab\rc\r\nd", {"abc", "d", ""}},
      {{LineEnd::kReturn, LineEnd::kReturn}, "ab\nc\r\n", {"cb", "", ""}},
      {{LineEnd::kReturn, LineEnd::kIgnore}, "ab\nc", {"abc", "", ""}},
      {{LineEnd::kReturn, LineEnd::kNewLine, true}, "abc\177\177x", {"axc", "", ""}},
      {{}, "abc\177\177x", {"abcx", "", ""}},
  };
  for (const auto& c : cases) {
    TextView view(3, 6, c.options);
    feed(view, c.bytes);
    EXPECT_EQ(rows_of(view), c.rows) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(TextView, ClearBlanksTheWindowAndKeepsTheDevicesModes) {
  TextView view(3, 6);
  Rows history;
  view.set_row_sink(&history);
  feed(view, "\033[2;3r\033[41m\033(0qq\033[3;4H");
  view.clear();
  // Clearing is not scrolling: the blanked rows do not go to the sink.
  EXPECT_TRUE(history.rows.empty());
  EXPECT_EQ(view.cursor_row(), 0);
  EXPECT_EQ(view.cursor_column(), 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(view.grid().cell(r, 0), ScreenCell{});
  feed(view, "q\033[3;1H\n");
  // The q still comes out as a line, so the character set outlives clear(), but the cell has the
  // default background, so the red pen does not.
  EXPECT_EQ(view.grid().cell(0, 0), (ScreenCell{0x2500}));
  // The region stays: the line feed at its bottom moved rows 2 and 3 only.
  EXPECT_EQ(rows_of(view)[0], "─");
}

TEST(TextView, TellsWhichRowsChanged) {
  TextView view(4, 6);
  // A new view may already have rows marked, so the set is emptied first.
  view.take_changed_rows();
  feed(view, "\033[3;2Hx\033[1;1H\033[K");
  RowSet changed = view.take_changed_rows();
  // Row 0 was blank before the erase and is still reported: the set tells what was touched, not
  // what looks different.
  EXPECT_TRUE(changed.contains(0) && changed.contains(2));
  EXPECT_FALSE(changed.contains(1) || changed.contains(3));
  feed(view, "\033[4;1H\n");
  changed = view.take_changed_rows();
  // A line feed at the bottom scrolls the window, so each row has new content and must be redrawn.
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(changed.contains(r));
  EXPECT_TRUE(view.take_changed_rows().empty());
}

}  // namespace
}  // namespace quern
