/*
 * Drives the text screen alone, without console or terminal, and reads back its cells, cursor and
 * colours. A table of cases covers how output moves the cursor, wraps and scrolls on the 25 by 80
 * screen; single tests cover clamping, colours, clearing and cursor visibility. Much of it turns
 * on one piece of hidden state: after the last cell is filled the cursor stays there with a wrap
 * waiting, which the next byte carries out and a new position or a clear drops.
 */
#include "ui/text_screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/cp437.h"

namespace quern {
namespace {

// A byte expected in a cell, counted from 1. The byte is in code page 437, while cells hold code
// points, so it is converted before comparing.
struct Placed {
  int16_t row;
  int16_t column;
  uint8_t ch;
};

// One run of output from a given position. Its cells list only the places that matter, with a
// blank where nothing may have been written.
struct OutputCase {
  const char* name;
  int16_t row;
  int16_t column;
  const char* text;
  std::vector<Placed> cells;
  int16_t cursor_row;
  int16_t cursor_column;
  // Also the index into the expected first rows, so it has to stay within 0 to 2.
  int scrolls;  // rows the screen moved up
};

// Found by GoogleTest through the argument's type; failures then show the case's name instead of
// the structure's raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputTextTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputTextTest, PlacesBytesAndMovesTheCursor) {
  const OutputCase& c = GetParam();
  TextScreen screen;
  // Marks rows 1 and 2, so that scrolling can be measured: after one scroll row 1 reads "row two",
  // after two it is blank.
  screen.output_text("row one\nrow two");
  screen.set_position(c.row, c.column);
  screen.output_text(c.text);

  for (const Placed& placed : c.cells) {
    EXPECT_EQ(screen.cell(placed.row, placed.column).ch, cp437_code_point(placed.ch))
        << "at " << placed.row << "," << placed.column;
  }
  EXPECT_EQ(screen.cursor_row(), c.cursor_row);
  EXPECT_EQ(screen.cursor_column(), c.cursor_column);
  const char* const first_rows[] = {"row one", "row two", "       "};
  EXPECT_EQ(screen.row_text(1).substr(0, 7), first_rows[c.scrolls]);
}

// Only line feed and carriage return act as controls; other bytes, such as 0x07, become glyphs. In
// the last case X fills cell 25,80 and waits. The line feed first completes the wrap, which
// scrolls X to row 24, and then scrolls again itself, taking X to row 23, so Y lands at 25,1 after
// two scrolls.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTextTest,
    ::testing::Values(
        OutputCase{"Plain", 5, 10, "AB", {{5, 10, 'A'}, {5, 11, 'B'}}, 5, 12, 0},
        OutputCase{"Empty", 5, 10, "", {{5, 10, ' '}}, 5, 10, 0},
        OutputCase{
            "WrapsAfterColumn80", 3, 79, "XYZ", {{3, 79, 'X'}, {3, 80, 'Y'}, {4, 1, 'Z'}}, 4, 2, 0},
        OutputCase{"LineFeedGoesToColumn1OfNextRow",
                   5,
                   10,
                   "A\nB",
                   {{5, 10, 'A'}, {6, 1, 'B'}, {5, 11, ' '}},
                   6,
                   2,
                   0},
        OutputCase{"CarriageReturnGoesToColumn1",
                   5,
                   10,
                   "AB\rC",
                   {{5, 1, 'C'}, {5, 10, 'A'}, {5, 11, 'B'}},
                   5,
                   2,
                   0},
        OutputCase{"ControlBytesAreGlyphs",
                   6,
                   1,
                   "\x07\x08\x09\x1b\x7f\xcd\xff",
                   {{6, 1, 0x07},
                    {6, 2, 0x08},
                    {6, 3, 0x09},
                    {6, 4, 0x1b},
                    {6, 5, 0x7f},
                    {6, 6, 0xcd},
                    {6, 7, 0xff}},
                   6,
                   8,
                   0},
        OutputCase{"LineFeedOnRow25Scrolls",
                   25,
                   1,
                   "A\nB",
                   {{24, 1, 'A'}, {25, 1, 'B'}, {25, 2, ' '}},
                   25,
                   2,
                   1},
        OutputCase{"WrapOnRow25Scrolls",
                   25,
                   79,
                   "XYZ",
                   {{24, 79, 'X'}, {24, 80, 'Y'}, {25, 1, 'Z'}},
                   25,
                   2,
                   1},
        // Filling the last cell does not scroll yet: only a following byte does.
        OutputCase{"LastCellWaitsForTheNextByte", 25, 80, "X", {{25, 80, 'X'}}, 25, 80, 0},
        OutputCase{"ByteAfterLastCellScrollsFirst",
                   25,
                   80,
                   "XY",
                   {{24, 80, 'X'}, {25, 1, 'Y'}, {25, 80, ' '}},
                   25,
                   2,
                   1},
        OutputCase{"CarriageReturnAfterLastCellScrollsToo",
                   25,
                   80,
                   "X\rY",
                   {{24, 80, 'X'}, {25, 1, 'Y'}},
                   25,
                   2,
                   1},
        OutputCase{"LineFeedAfterLastCellScrollsTwice",
                   25,
                   80,
                   "X\nY",
                   {{23, 80, 'X'}, {25, 1, 'Y'}, {24, 1, ' '}},
                   25,
                   2,
                   2}),
    [](const ::testing::TestParamInfo<OutputCase>& param_info) {
      // Test names may hold only letters, digits and underscores, so the names in the table have
      // to keep to those.
      return std::string(param_info.param.name);
    });

TEST(TextScreenTest, StartsBlankInTheTerminalsColoursWithTheCursorHome) {
  TextScreen screen;
  EXPECT_EQ(screen.row_text(1), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(25), std::string(80, ' '));
  // The default is a value of its own, kept in the cells, and not one of the numbered colours.
  EXPECT_EQ(screen.cell(13, 40), (ScreenCell{' ', kTerminalDefault, kTerminalDefault}));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.text_colour(), kTerminalDefault);
  EXPECT_EQ(screen.background_colour(), kTerminalDefault);
}

TEST(TextScreenTest, PositionIsClampedToTheScreen) {
  struct Case {
    int16_t row, column, want_row, want_column;
  };
  // Row and column are clamped independently: -7,100 becomes 1,80, while 26,40 changes only its
  // row.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{-7, 100, 1, 80}, Case{26, 40, 25, 40},
                        Case{12, 81, 12, 80}, Case{25, 80, 25, 80}}) {
    TextScreen screen;
    screen.set_position(c.row, c.column);
    // Starts at 0, outside the valid range, so a value that is not filled in fails the check.
    int16_t row = 0;
    int16_t column = 0;
    screen.get_position(row, column);
    EXPECT_EQ(row, c.want_row) << c.row << "," << c.column;
    EXPECT_EQ(column, c.want_column) << c.row << "," << c.column;
  }
}

TEST(TextScreenTest, SettingAPositionCancelsAWaitingWrap) {
  TextScreen screen;
  screen.output_text("top");
  screen.set_position(25, 80);
  screen.output_text("X");
  // The same position again, yet it matters: with the wrap still waiting, Y would scroll the
  // screen, land at 25,1 and push "top" off row 1.
  screen.set_position(25, 80);
  screen.output_text("Y");
  EXPECT_EQ(screen.cell(25, 80).ch, 'Y');
  EXPECT_EQ(screen.row_text(1).substr(0, 3), "top");
}

TEST(TextScreenTest, ColoursGiveThePreviousOneAndApplyToLaterOutput) {
  TextScreen screen;
  // Each setter returns the colour it replaces, which lets a caller put it back later.
  EXPECT_EQ(screen.set_text_colour(14), kTerminalDefault);
  EXPECT_EQ(screen.set_background_colour(1), kTerminalDefault);
  screen.output_text("a");
  EXPECT_EQ(screen.set_text_colour(15), 14);
  EXPECT_EQ(screen.set_background_colour(9), 1);  // modulo 8
  EXPECT_EQ(screen.background_colour(), 1);
  // 15 modulo 8 is 7, and the reduced value is what later calls return.
  EXPECT_EQ(screen.set_background_colour(15), 1);
  EXPECT_EQ(screen.background_colour(), 7);
  screen.output_text("b");
  EXPECT_EQ(screen.set_text_colour(kTerminalDefault), 15);
  // The default passes through without the reduction, as the cell of "c" shows below.
  EXPECT_EQ(screen.set_background_colour(kTerminalDefault), 7);
  screen.output_text("c");

  // Cells keep the colours they were written in; later changes do not touch them.
  EXPECT_EQ(screen.cell(1, 1), (ScreenCell{'a', 14, 1}));
  EXPECT_EQ(screen.cell(1, 2), (ScreenCell{'b', 15, 7}));
  EXPECT_EQ(screen.cell(1, 3), (ScreenCell{'c', kTerminalDefault, kTerminalDefault}));
}

TEST(TextScreenTest, ScrolledInRowIsBlankInTheColoursInForce) {
  TextScreen screen;
  screen.set_text_colour(14);
  screen.set_background_colour(1);
  screen.set_position(25, 1);
  // The line feed on row 25 moves "last" up to row 24 and brings in a new bottom row, which must
  // take 14 on 1 and not the terminal's defaults.
  screen.output_text("last\n");
  EXPECT_EQ(screen.row_text(24).substr(0, 4), "last");
  for (int16_t column = 1; column <= 80; ++column) {
    ASSERT_EQ(screen.cell(25, column), (ScreenCell{' ', 14, 1})) << column;
  }
}

TEST(TextScreenTest, ClearBlanksInTheColoursInForceAndHomesTheCursor) {
  TextScreen screen;
  screen.output_text("text");
  screen.set_text_colour(15);
  screen.set_background_colour(1);
  screen.set_position(25, 80);
  screen.output_text("X");  // leaves a wrap waiting, which the clear drops
  screen.clear();
  for (int16_t row = 1; row <= 25; ++row) {
    for (int16_t column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.cell(row, column), (ScreenCell{' ', 15, 1})) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  // Clearing in 15 on 1 does not count here; the counter goes up only when both colours are the
  // terminal's own.
  EXPECT_EQ(screen.default_clears(), 0u);
  // Would end up elsewhere than in cell 1,1 if the waiting wrap had survived the clear.
  screen.output_text("Y");
  EXPECT_EQ(screen.cell(1, 1).ch, 'Y');

  screen.set_text_colour(kTerminalDefault);
  screen.clear();
  EXPECT_EQ(screen.default_clears(), 0u) << "the background is still blue";
  screen.set_background_colour(kTerminalDefault);
  screen.clear();
  EXPECT_EQ(screen.default_clears(), 1u);
}

TEST(TextScreenTest, ShowCursorGivesThePreviousState) {
  TextScreen screen;
  // The result is the state before the call, 1 for visible and 0 for hidden, so the first call
  // gives 1 on a new screen.
  EXPECT_EQ(screen.show_cursor(0), 1);
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.show_cursor(0), 0);
  // A nonzero argument such as 5 shows the cursor; the result is still 0, because it was hidden
  // until now.
  EXPECT_EQ(screen.show_cursor(5), 0);
  EXPECT_TRUE(screen.cursor_visible());
}

}  // namespace
}  // namespace quern
