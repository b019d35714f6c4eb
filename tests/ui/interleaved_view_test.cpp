// The views of a run with several lines: the interleaved text view and the hex view's rows of
// one line each.

#include "ui/interleaved_view.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/console_fakes.h"
#include "ui/hex_view.h"
#include "ui/screen_layout.h"

namespace quern {
namespace {

constexpr uint8_t kRed = 4;  // the PC palette's red, as SGR 31 names it
constexpr uint8_t kYellow = 14;
constexpr uint8_t kLightGreen = 10;

// A piece of what a line sent: its index and its bytes.
using Piece = std::pair<int, std::string>;

// Turns one row of cells into plain ASCII that a test can compare with a literal. A code point of
// 0x80 or more becomes '?', so a test that cares which character it is reads the cell itself.
std::string grid_row(const CellGrid& grid, int r) {
  std::string text;
  for (int c = 0; c < grid.columns(); ++c) {
    const char32_t ch = grid.cell(r, c).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  // In a row of blanks nothing is found and npos + 1 wraps to 0, so the whole text goes and an
  // unused row comes out empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Drops the empty rows at the bottom only. An empty row between two others stays as an empty
// string, so expected lists need not fill up the grid's height but still catch a gap.
std::vector<std::string> grid_rows(const CellGrid& grid) {
  std::vector<std::string> rows;
  for (int r = 0; r < grid.rows(); ++r) rows.push_back(grid_row(grid, r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Each piece is one call, so where the pieces are cut is part of what a test checks. The last
// argument is 0 throughout; the hex view's test below passes a line's real offsets there.
void feed(WindowView& view, const std::vector<Piece>& pieces) {
  for (const auto& [line, bytes] : pieces) {
    view.put_line_chars(line, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
  }
}

class InterleavedViewTest : public ConsoleTest {
 protected:
  // Labels of one letter put the text at column 2, after the label and a blank, which the column
  // numbers in the tests below count on.
  std::vector<LineLabel> labels_ = line_labels({"A", "B"});
};

TEST_F(InterleavedViewTest, EachRowHoldsOneLinesTextInArrivalOrder) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<std::string> rows;
  };
  // In the TAB case, stops count from where the text begins: 'b' stands 8 cells after 'a', at
  // column 10 of the grid. In the case of the interrupted line end, A's CR comes before B's text
  // and its LF after, and that LF must not open an empty row for A.
  const Case cases[] = {
      {"a request and its answer", {{0, "REQ 1\r\n"}, {1, "ANS 1\r\n"}}, {"A REQ 1", "B ANS 1"}},
      {"a line another interrupts goes on in a row of its own",
       {{0, "hello wor"}, {1, "xyz\n"}, {0, "ld\n"}},
       {"A hello wor", "B xyz", "A ld"}},
      {"the same line goes on in its row", {{0, "hel"}, {0, "lo"}}, {"A hello"}},
      {"LF alone, CR LF and lone lines", {{0, "one\ntwo\r\nthree"}}, {"A one", "A two", "A three"}},
      {"an empty line is a row", {{0, "a\n\nb"}}, {"A a", "A", "A b"}},
      {"a line end after an interruption is no empty line",
       {{0, "abc\r"}, {1, "x"}, {0, "\n"}, {0, "def"}},
       {"A abc", "B x", "A def"}},
      {"CR redraws the row", {{0, "50%\r60%"}}, {"A 60%"}},
      {"BS moves back within the row", {{0, "ab\bc"}}, {"A ac"}},
      {"TAB goes to the next stop", {{0, "a\tb"}}, {"A a       b"}},
      {"a long row wraps under its label",
       {{1, std::string(22, 'x')}},
       {"B " + std::string(18, 'x'), "B xxxx"}},
      {"cursor addressing and screen erasing are dropped",
       {{0, "one\n"}, {1, "\x1b[2J\x1b[1;1Htwo\x1b[5A"}, {0, "three"}},
       {"A one", "B two", "A three"}},
      {"control strings and queries leave nothing", {{0, "\x1b]0;title\x07\x1b[6nok"}}, {"A ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Of 20 columns the label and its blank take 2 and leave 18, so 22 characters make a row of 18
    // and one of 4, each with the label.
    InterleavedView view(labels_, {}, 6, 20);
    feed(view, c.pieces);
    EXPECT_EQ(grid_rows(view.grid()), c.rows);
  }
}

TEST_F(InterleavedViewTest, LabelsAreBlocksInTheLinesColoursAndTheTextIsInTheLinesColour) {
  // The label column is as wide as the longest label: "tx" is padded to the 4 cells of "host",
  // column 4 stays blank and text begins at column 5.
  InterleavedView view(line_labels({"tx", "host"}), {}, 4, 30);
  feed(view, {{0, "hi\n"}, {1, "yo"}});
  EXPECT_EQ(grid_rows(view.grid()), (std::vector<std::string>{"tx   hi", "host yo"}));
  const CellGrid& grid = view.grid();
  // Columns 2 and 3 are the padding after "tx", and they belong to the coloured block too.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(grid.cell(0, c).attributes, kCellReverse) << c;
    EXPECT_EQ(grid.cell(0, c).fg, kYellow) << c;
  }
  EXPECT_EQ(grid.cell(0, 4).attributes, 0) << "a blank between the label and the text";
  EXPECT_EQ(grid.cell(0, 5).fg, kYellow);
  EXPECT_EQ(grid.cell(1, 5).fg, kLightGreen);
  EXPECT_EQ(grid.cell(1, 5).bg, kScreenBackground);
}

// Two devices' sequences interleaved would confuse one reader; each line has its own.
TEST_F(InterleavedViewTest, EachLineReadsItsOwnSequencesAndCharacters) {
  InterleavedView view(labels_, {}, 6, 30);
  // A's unfinished sequence is followed by B's "1m", which a shared reader would take as the end
  // of SGR 31. Later both lines hold a 0xC3 at once, and each must get its own second byte: 0xA9
  // makes é for B, 0xA8 makes è for A. Held bytes open no row, so just four rows are used.
  feed(view, {{0, "\x1b[3"},
              {1, "1mX"},
              {0, "1mred\x1b[0m plain "},
              {1, "\xc3"},
              {0, "\xc3"},
              {1, "\xa9"},
              {0, "\xa8"}});
  const CellGrid& grid = view.grid();
  EXPECT_EQ(grid_row(grid, 0), "B 1mX") << "B was in its text, whatever A had begun";
  EXPECT_EQ(grid_row(grid, 1), "A red plain");
  EXPECT_EQ(grid.cell(1, 2).fg, kRed);
  EXPECT_EQ(grid.cell(1, 6).fg, kYellow) << "SGR 0 is the line's colour again";
  EXPECT_EQ(grid.cell(2, 2).ch, U'\u00e9');
  EXPECT_EQ(grid.cell(3, 2).ch, U'\u00e8') << "A's character, split by B's, is whole";
}

// A wide character takes two cells, and goes on in the next row where one is left; a
// combining mark, which a cell has no room for, leaves nothing; writing over half of a wide
// character blanks its other half.
TEST_F(InterleavedViewTest, WideCharactersTakeTwoCells) {
  InterleavedView view(labels_, {}, 4, 12);
  // Twelve columns leave 10 for text; nine x's leave one cell, too few for the wide character. In
  // B's row the character takes columns 2 and 3 and "|" column 4. Two BS then go back from column
  // 5 to column 3, a cell at a time and not a character at a time.
  feed(view, {{0, std::string(9, 'x') + "\xe4\xb8\xad"}, {1, "\xe4\xb8\xad\xcc\x81|\b\b."}});
  const CellGrid& grid = view.grid();
  EXPECT_EQ(grid_row(grid, 0), "A " + std::string(9, 'x'));
  EXPECT_EQ(grid.cell(1, 2).ch, U'\u4e2d');
  EXPECT_EQ(grid.cell(1, 2).attributes, kCellWide);
  EXPECT_EQ(grid.cell(1, 3).ch, kWideTail);
  // B's row: the character, then "|" after it, then "." written over its right half.
  EXPECT_EQ(grid.cell(2, 2).ch, U' ') << "the left half of a character cut in two";
  EXPECT_EQ(grid.cell(2, 2).attributes, 0);
  EXPECT_EQ(grid.cell(2, 3).ch, U'.');
  EXPECT_EQ(grid.cell(2, 4).ch, U'|');
}

TEST_F(InterleavedViewTest, ColoursAttributesAndErasingInTheRow) {
  InterleavedView view(labels_, {}, 4, 30);
  // The second sequence first takes back bold and reverse, then sets colours 196 on 2 from the
  // 256-colour palette. SGR 39 and 49 return to the line's own colour and the screen's background,
  // not to a fixed default. In B's text CR goes to column 2, so the erasing spares the label.
  feed(view, {{0, "\x1b[1;7mb\x1b[22;27;38;5;196;48;5;2mc\x1b[39;49md\x1b[94me"},
              {1, "abcdef\r\x1b[Kxy"}});
  const CellGrid& grid = view.grid();
  EXPECT_EQ(grid.cell(0, 2).attributes, kCellBold | kCellReverse);
  EXPECT_EQ(grid.cell(0, 3).attributes, 0);
  EXPECT_EQ(grid.cell(0, 3).fg, 196);
  EXPECT_EQ(grid.cell(0, 3).bg, 2);
  EXPECT_EQ(grid.cell(0, 4).fg, kYellow);
  EXPECT_EQ(grid.cell(0, 4).bg, kScreenBackground);
  EXPECT_EQ(grid.cell(0, 5).fg, 9) << "bright blue, as the PC palette numbers it";
  EXPECT_EQ(grid_row(grid, 1), "B xy") << "the row erased from the cursor on, then written";
}

TEST_F(InterleavedViewTest, MappedCarriageReturns) {
  InterleavedView ends(labels_, InterleavedOptions{.cr_ends_line = true}, 4, 20);
  // With this option CR and LF each end a line, so the final CR LF ends "two" and then adds an
  // empty row.
  feed(ends, {{0, "one\rtwo\r\n"}});
  EXPECT_EQ(grid_rows(ends.grid()), (std::vector<std::string>{"A one", "A two", "A"}));
  InterleavedView dropped(labels_, InterleavedOptions{.cr_ignored = true}, 4, 20);
  feed(dropped, {{0, "50%\r60%"}});
  EXPECT_EQ(grid_rows(dropped.grid()), std::vector<std::string>{"A 50%60%"});
}

// Collects the text of the rows that leave the top of a grid, oldest first.
class Rows : public RowSink {
 public:
  void row_left(const ScreenCell* cells, int columns) override {
    CellGrid one(1, columns);
    // The cells are copied into a grid of one row so that grid_row can read them.
    std::copy_n(cells, columns, one.row_to_change(0));
    rows.push_back(grid_row(one, 0));
  }
  std::vector<std::string> rows;
};

TEST_F(InterleavedViewTest, RowsLeavingTheWindowGoToTheHistoryAndClearAndResizeKeepTheRows) {
  InterleavedView view(labels_, {}, 3, 20);
  Rows history;
  view.grid().set_row_sink(&history);
  // Five lines in three rows push out the first two.
  feed(view, {{0, "1\n"}, {1, "2\n"}, {0, "3\n"}, {1, "4\n"}, {0, "5"}});
  EXPECT_EQ(history.rows, (std::vector<std::string>{"A 1", "B 2"}));
  EXPECT_EQ(grid_rows(view.grid()), (std::vector<std::string>{"A 3", "B 4", "A 5"}));
  // Losing a row takes the top one away, and the place where writing goes on stays with its text:
  // the "6" below joins the "5".
  view.resize(2, 20);
  EXPECT_EQ(grid_rows(view.grid()), (std::vector<std::string>{"B 4", "A 5"}));
  feed(view, {{0, "6"}});
  EXPECT_EQ(grid_rows(view.grid()), (std::vector<std::string>{"B 4", "A 56"}));
  view.clear();
  feed(view, {{1, "7"}});
  EXPECT_EQ(grid_rows(view.grid()), std::vector<std::string>{"B 7"});
}

TEST(HexViewLinesTest, EachRowHoldsOneLinesBytesAtThatLinesOffsets) {
  HexView hex(6);
  hex.set_lines(line_labels({"A", "rx"}));
  const std::string a18(18, 'a');
  // Sixteen bytes fill a row, so 18 make one full row and a second with two bytes, labelled with
  // its offset 16.
  hex.put_line_chars(0, reinterpret_cast<const uint8_t*>(a18.data()), a18.size(), 0);
  hex.put_line_chars(1, reinterpret_cast<const uint8_t*>("\x01\x02"), 2, 0);
  hex.put_line_chars(0, reinterpret_cast<const uint8_t*>("b"), 1, 18);
  const CellGrid& grid = hex.grid();
  const std::vector<std::string> rows = grid_rows(grid);
  ASSERT_EQ(rows.size(), 4U);
  const std::string a_hex = "61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61";
  EXPECT_EQ(rows[0], "A          0  " + a_hex + "  " + std::string(16, 'a'));
  // The hex part is 48 columns wide with its gap in the middle, and 2 blanks follow it. Two bytes
  // use 5 of these 50 columns, which leaves 45.
  EXPECT_EQ(rows[1], "A         16  61 61" + std::string(45, ' ') + "aa");
  // Bytes 1 and 2 show as glyphs beyond ASCII, which grid_row gives as '?'.
  EXPECT_EQ(rows[2], "rx         0  01 02" + std::string(45, ' ') + "??");
  // The line's next byte, the 19th, in a row of its own after the two shown before it.
  EXPECT_EQ(rows[3], "A         16        62" + std::string(44, ' ') + "b");
  EXPECT_EQ(grid.cell(2, 0).attributes, kCellReverse);
  // Column 14 is the first hex digit: 2 columns of label, 10 up to the end of the offset and 2
  // blanks.
  EXPECT_EQ(grid.cell(2, 14).fg, kLightGreen) << "the bytes in their line's colour";
  EXPECT_EQ(grid.cell(0, 14).fg, kYellow);
}

}  // namespace
}  // namespace quern
