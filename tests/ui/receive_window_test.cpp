/*
 * Checks a window that puts each received byte in the next cell of screen rows 9 to 22 and scrolls
 * those rows alone. The fixture draws fixed rows around it and then shows the window's grid, so
 * the tests read the composed screen and notice when a neighbouring row changes. Bytes enter
 * singly through put_char or in blocks through put_chars; two tests with generated bytes hold the
 * block path against a simple model and against the single path. Rows and columns count from 1 on
 * the screen and in the window's shadow, which keeps the raw bytes, but from 0 in the grid.
 */
#include "ui/receive_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console_fakes.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

constexpr uint8_t kBlue = 1;
constexpr uint8_t kYellow = 14;
// The console's own text colour. It differs from the window's yellow, so a test sees it if the
// window leaves its colour in force.
constexpr uint8_t kWhite = 15;

const std::string kBanner = "Quern V1.04  -  A simple monitor software";
const std::string kKeys = "C - Clear Display  D - Display on/off   S - Store on/off   Q - Quit";
// Rows are read back as code page 437 bytes, in which 0xCD is the double horizontal line.
const std::string kRule(80, '\xCD');
const std::string kBlankRow(80, ' ');

// The window between the layout's fixed rows, so a test sees whatever it overwrites.
class ReceiveWindowTest : public ConsoleTest {
 protected:
  // Fills rows 1, 2, 8, 23 and 24 and leaves row 25 blank, which is what expect_layout_intact
  // looks for later. A scroll reaching one row too far would damage the rule in row 8 or 23.
  void SetUp() override {
    ConsoleTest::SetUp();
    set_background_colour(kBlue);
    set_text_colour(kWhite);
    clear_screen();
    output_text((kBanner + "\n").c_str());
    draw_rule_line();
    set_text_position(8, 1);
    draw_rule_line();
    set_text_position(23, 1);
    draw_rule_line();
    set_text_position(24, 1);
    output_text(kKeys.c_str());
    show_window(&window.grid());
  }

  // Goes through put_char for each byte, zeros included, because the loop runs over the string's
  // length.
  void put(const std::string& bytes) {
    for (char byte : bytes) window.put_char(static_cast<uint8_t>(byte));
  }

  // Fills all 14 rows, one 80-byte string each; the last cell leaves a scroll pending.
  void fill(const std::string (&rows)[ReceiveWindow::kFixedRows]) {
    for (const std::string& row : rows) {
      // Fourteen rows of exactly 80 make 1120 bytes and end on the last cell; any other length
      // would shift the rows after it. A failed ASSERT leaves only this helper, and the calling
      // test goes on.
      ASSERT_EQ(row.size(), 80u);
      put(row);
    }
    ASSERT_TRUE(window.scroll_pending());
  }

  std::string row(int16_t r) { return std::string(screen().row_text(r)); }

  void expect_layout_intact() {
    EXPECT_EQ(row(1).substr(0, kBanner.size()), kBanner);
    EXPECT_EQ(row(2), kRule);
    EXPECT_EQ(row(8), kRule);
    EXPECT_EQ(row(23), kRule);
    EXPECT_EQ(row(24).substr(0, kKeys.size()), kKeys);
    EXPECT_EQ(row(25), kBlankRow);
  }

  ReceiveWindow window;
};

TEST_F(ReceiveWindowTest, CharactersRunAcrossTheRowAndWrapInYellow) {
  std::string first_row;
  // Gives '!' to 'p', 80 different printable characters, so one in a wrong cell is noticed. The
  // "#" is the 81st and must wrap.
  for (int i = 0; i < 80; ++i) first_row += static_cast<char>('!' + i);
  put(first_row + "#");

  EXPECT_EQ(row(9), first_row);
  EXPECT_EQ(row(10).substr(0, 2), "# ");
  EXPECT_EQ(screen().cell(9, 80),
            (ScreenCell{static_cast<uint8_t>(first_row[79]), kYellow, kBlue}));
  EXPECT_EQ(screen().cell(10, 1), (ScreenCell{'#', kYellow, kBlue}));
  EXPECT_EQ(window.cursor_row(), 10);
  EXPECT_EQ(window.cursor_column(), 2);
  EXPECT_FALSE(window.scroll_pending());
  EXPECT_EQ(window.shadow(9, 80), static_cast<uint8_t>(first_row[79]));
  EXPECT_EQ(window.shadow(10, 1), '#');
  EXPECT_EQ(screen().text_colour(), kWhite);
  EXPECT_EQ(screen().background_colour(), kBlue);
}

TEST_F(ReceiveWindowTest, EveryByteTakesACellButOnlyGlyphsAreDrawn) {
  // What the window's first row showed before.
  window.grid().fill_row(0, ScreenCell{'.', kWhite, kBlue, 0, 0});

  // The length is given because the literal contains a zero. The zero, LF and CR in columns 2 to 4
  // leave the dots standing, while BEL and BS are drawn as glyphs in columns 5 and 6.
  put(std::string("a\0\n\r\a\bb", 7));

  // The dot in column 8 was never reached, and the cursor waits there.
  EXPECT_EQ(row(9).substr(0, 8), "a...\a\bb.");
  EXPECT_EQ(row(10), kBlankRow);
  EXPECT_EQ(window.shadow(9, 2), 0);
  EXPECT_EQ(window.shadow(9, 3), '\n');
  EXPECT_EQ(window.shadow(9, 4), '\r');
  EXPECT_EQ(window.cursor_row(), 9);
  EXPECT_EQ(window.cursor_column(), 8);
}

TEST_F(ReceiveWindowTest, TheLastCellLeavesTheScrollToTheNextCharacter) {
  std::string rows[ReceiveWindow::kFixedRows];
  for (int r = 0; r < ReceiveWindow::kFixedRows; ++r)
    rows[r] = std::string(80, static_cast<char>('A' + r));
  fill(rows);

  // 1120 characters: the last one stands at (22, 80) and nothing has moved.
  EXPECT_EQ(screen().cell(22, 80).ch, 'N');
  EXPECT_EQ(row(9), rows[0]);
  // The cursor already stands at the start of the last row although that row is still full;
  // scroll_pending is what tells this from a fresh row.
  EXPECT_EQ(window.cursor_row(), 22);
  EXPECT_EQ(window.cursor_column(), 1);

  window.put_char('*');

  // Row 9 now shows what was in row 10, which is rows[1].
  for (int16_t r = 9; r <= 21; ++r) EXPECT_EQ(row(r), rows[r - 8]) << "row " << r;
  EXPECT_EQ(row(22), "*" + kBlankRow.substr(1));
  // A row opened by a scroll is blank in the window's yellow, unlike the rows that clear leaves,
  // which take the console's white.
  EXPECT_EQ(screen().cell(22, 2), (ScreenCell{' ', kYellow, kBlue}));
  EXPECT_FALSE(window.scroll_pending());
  EXPECT_EQ(window.cursor_row(), 22);
  EXPECT_EQ(window.cursor_column(), 2);
  EXPECT_EQ(window.shadow(9, 1), 'B');
  EXPECT_EQ(window.shadow(21, 80), 'N');
  EXPECT_EQ(window.shadow(22, 1), '*');
  EXPECT_EQ(window.shadow(22, 2), 0);
  EXPECT_EQ(screen().text_colour(), kWhite);
  expect_layout_intact();
}

// A zero, CR or LF takes its cell without drawing, so the cell shows whatever stood there
// before; a scroll moves that cell up as it is, and nothing of a row reaches another.
TEST_F(ReceiveWindowTest, ScrollMovesEveryCellUpExactlyAsShown) {
  // Each row gets its own letter, 'j' in row 9 and 'k' in row 10, so a cell where nothing was
  // drawn still tells which row it came from.
  for (int16_t r = ReceiveWindow::kFirstRow; r <= window.last_row(); ++r) {
    window.grid().fill_row(r - ReceiveWindow::kFirstRow,
                           ScreenCell{static_cast<char32_t>('a' + r), kWhite, kBlue, 0, 0});
  }
  std::string rows[ReceiveWindow::kFixedRows];
  for (int r = 0; r < ReceiveWindow::kFixedRows; ++r) rows[r] = std::string(80, '=');
  // These bytes land in screen row 10, where the zero in column 3 leaves the 'k' showing.
  rows[1] = std::string("ab\0", 3) + std::string(77, 'c');
  rows[2] = std::string("xy\nzw\0", 6) + std::string(74, '.');
  rows[3] = std::string(1, '\0') + std::string(79, '-');
  rows[4] = std::string("pq\rR\0", 5) + std::string(75, '\n');
  fill(rows);
  // One row and one column larger than the screen, so that indices can count from 1 as cell does.
  ScreenCell before[26][81];
  for (int16_t r = 1; r <= 25; ++r) {
    for (int16_t c = 1; c <= 80; ++c) before[r][c] = screen().cell(r, c);
  }
  EXPECT_EQ(before[10][3], (ScreenCell{static_cast<uint8_t>('a' + 10), kWhite, kBlue}))
      << "the zero drew nothing";

  window.put_char('*');

  for (int16_t r = 1; r <= 25; ++r) {
    for (int16_t c = 1; c <= 80; ++c) {
      ScreenCell expected = before[r][c];
      if (r >= 9 && r <= 21) expected = before[r + 1][c];
      if (r == 22) expected = ScreenCell{static_cast<uint8_t>(c == 1 ? '*' : ' '), kYellow, kBlue};
      ASSERT_EQ(screen().cell(r, c), expected) << "row " << r << ", column " << c;
    }
  }
  // The shadow moves with the cells: this LF was the third byte of row 11 and was stored although
  // nothing was drawn for it.
  EXPECT_EQ(window.shadow(10, 3), '\n');
  EXPECT_EQ(window.shadow(21, 80), '=');
  EXPECT_EQ(window.shadow(22, 2), 0);
  expect_layout_intact();
}

// Bytes with zeros, CRs and LFs among them over many scrolls, against a plain model of a
// teletype: each byte takes the next cell and only a glyph is drawn there; the byte after the
// last cell first moves every row up one, the new last row blank.
TEST_F(ReceiveWindowTest, AgreesWithATeletypeOverScrolls) {
  const char kBytes[] = {'a', 'b', 'c', 'd', '\n', '\r', '\0', '\n', '\x07', '\xdb'};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Redraws the screen for each seed, so that no run depends on what the one before left.
    TearDown();
    SetUp();
    window = ReceiveWindow{};
    unsigned state = seed;
    // A linear congruential generator with a fixed seed, so a failure can be repeated from the
    // traced seed. It returns bits 16 to 30, since the low bits of such a generator repeat after a
    // short period.
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    // Copied from the screen itself, so the model starts with what undrawn cells will go on
    // showing.
    ScreenCell model[26][81];
    for (int16_t r = 1; r <= 25; ++r) {
      for (int16_t c = 1; c <= 80; ++c) model[r][c] = screen().cell(r, c);
    }
    int row = 9;
    int column = 1;
    bool pending = false;
    for (int piece = 0; piece < 30; ++piece) {
      // Pieces of 1 to 300 bytes average about 150, so 30 of them come to roughly four times the
      // window's 1120 cells.
      std::string bytes(1 + next() % 300, 'x');
      for (char& byte : bytes) byte = kBytes[next() % 10];
      for (const char byte : bytes) {
        // The scroll comes before the byte is looked at, so even a byte that draws nothing causes
        // it.
        if (pending) {
          // Going from the top down reads each row before it is overwritten.
          for (int r = 9; r < 22; ++r) std::copy(model[r + 1], model[r + 1] + 81, model[r]);
          std::fill(model[22] + 1, model[22] + 81, ScreenCell{' ', kYellow, kBlue});
          pending = false;
        }
        if (byte != '\0' && byte != '\n' && byte != '\r') {
          // A cell holds the glyph's code point, which for 0x07 and 0xDB is not the byte itself.
          model[row][column] =
              ScreenCell{cp437_code_point(static_cast<uint8_t>(byte)), kYellow, kBlue};
        }
        if (++column > 80) {
          column = 1;
          if (row == 22) {
            pending = true;
          } else {
            ++row;
          }
        }
      }
      window.put_chars(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      for (int16_t r = 1; r <= 25; ++r) {
        for (int16_t c = 1; c <= 80; ++c) {
          ASSERT_EQ(screen().cell(r, c), model[r][c]) << "row " << r << ", column " << c;
        }
      }
      ASSERT_EQ(window.scroll_pending(), pending);
    }
  }
}

// What a test can see of the screen and the window: every cell, both cursors, the pending
// scroll, the window's copy of its bytes and the colour left in force.
std::string snapshot(const ReceiveWindow& window) {
  // The cells are read from the console screen below, so the window's rows must be put there
  // first.
  compose_window();
  const TextScreen& s = console_screen();
  std::string seen;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const ScreenCell cell = s.cell_at(row, column);
      // The low byte of each value is enough to tell apart the ASCII characters fed here and the
      // colours.
      seen += {static_cast<char>(cell.ch), static_cast<char>(cell.fg), static_cast<char>(cell.bg)};
    }
  }
  for (int16_t row = ReceiveWindow::kFirstRow; row <= window.last_row(); ++row) {
    for (int16_t column = 1; column <= ReceiveWindow::kWidth; ++column) {
      seen += static_cast<char>(window.shadow(row, column));
    }
  }
  return seen + " screen cursor " + std::to_string(s.cursor_row()) + "," +
         std::to_string(s.cursor_column()) + " window cursor " +
         std::to_string(window.cursor_row()) + "," + std::to_string(window.cursor_column()) +
         (window.scroll_pending() ? " scroll pending" : "") + " colour " +
         std::to_string(s.text_colour());
}

// Bytes handed over in pieces of any length, across rows and scrolls, leave the screen and
// the window exactly as the same bytes one at a time.
TEST_F(ReceiveWindowTest, BytesAtOnceLeaveWhatTheyLeaveOneByOne) {
  const char kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f', '\n', '\r', '\0'};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    unsigned state = seed;
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    // 3000 bytes fill 37 rows and a half, so the 14 rows scroll 24 times.
    std::string bytes(3000, 'x');
    for (char& byte : bytes) byte = kBytes[next() % 9];
    std::vector<std::size_t> pieces;
    for (std::size_t done = 0; done < bytes.size();) {
      // A piece has 1 to 200 bytes, and the last is cut to what remains. The cuts are made once,
      // so both runs below can be compared after the same pieces.
      const std::size_t piece = std::min<std::size_t>(1 + next() % 200, bytes.size() - done);
      pieces.push_back(piece);
      done += piece;
    }

    // The first run records a snapshot after each piece instead of only at the end, so a mismatch
    // in the second run names the piece where it began.
    std::vector<std::string> one_by_one;
    TearDown();
    SetUp();
    window = ReceiveWindow{};
    std::size_t done = 0;
    for (std::size_t piece : pieces) {
      put(bytes.substr(done, piece));
      done += piece;
      one_by_one.push_back(snapshot(window));
    }

    TearDown();
    SetUp();
    window = ReceiveWindow{};
    done = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      window.put_chars(reinterpret_cast<const uint8_t*>(bytes.data()) + done, pieces[i]);
      done += pieces[i];
      ASSERT_EQ(snapshot(window), one_by_one[i]) << "after piece " << i;
    }
  }
}

TEST_F(ReceiveWindowTest, ClearBlanksTheWindowAndDropsAPendingScroll) {
  std::string rows[ReceiveWindow::kFixedRows];
  for (int r = 0; r < ReceiveWindow::kFixedRows; ++r)
    rows[r] = std::string(80, static_cast<char>('A' + r));
  // Leaves a scroll pending, which clear must forget.
  fill(rows);

  window.clear();

  for (int16_t r = 9; r <= 22; ++r) EXPECT_EQ(row(r), kBlankRow) << "row " << r;
  // The blanks take the colours in force on the console, not the window's yellow.
  EXPECT_EQ(screen().cell(15, 40), (ScreenCell{' ', kWhite, kBlue}));
  EXPECT_EQ(screen().cursor_row(), 9);
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(window.cursor_row(), 9);
  EXPECT_EQ(window.cursor_column(), 1);
  EXPECT_FALSE(window.scroll_pending());
  EXPECT_EQ(window.shadow(22, 80), 'N') << "the shadow is left as it was";

  // Were the scroll still pending, this byte would go to row 22; it starts at row 9 again.
  window.put_char('*');
  EXPECT_EQ(row(9), "*" + kBlankRow.substr(1));
  EXPECT_EQ(row(10), kBlankRow);
  EXPECT_EQ(window.shadow(9, 1), '*');
  // Only the first cell's byte has been replaced; the next still holds what was there before the
  // clear.
  EXPECT_EQ(window.shadow(9, 2), 'A');
  expect_layout_intact();
}

}  // namespace
}  // namespace quern
