#include "ui/receive_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console_fakes.h"
#include "ui/console.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

constexpr uint8_t kBlue = 1;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;

const std::string kBanner = "Quern V1.04  -  A simple monitor software";
const std::string kKeys = "C - Clear Display  D - Display on/off   S - Store on/off   Q - Quit";
const std::string kRule(80, '\xCD');
const std::string kBlankRow(80, ' ');

// The window between the layout's fixed rows, so a test sees whatever it overwrites.
class ReceiveWindowTest : public ConsoleTest {
 protected:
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
  }

  void put(const std::string& bytes) {
    for (char byte : bytes) window.put_char(static_cast<uint8_t>(byte));
  }

  // Fills all 14 rows, one 80-byte string each; the last cell leaves a scroll pending.
  void fill(const std::string (&rows)[ReceiveWindow::kRows]) {
    for (const std::string& row : rows) {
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
  set_text_position(9, 1);
  output_text(std::string(80, '.').c_str());

  put(std::string("a\0\n\r\a\bb", 7));

  EXPECT_EQ(row(9).substr(0, 8), "a...\a\bb.");
  EXPECT_EQ(row(10), kBlankRow);
  EXPECT_EQ(window.shadow(9, 2), 0);
  EXPECT_EQ(window.shadow(9, 3), '\n');
  EXPECT_EQ(window.shadow(9, 4), '\r');
  EXPECT_EQ(window.cursor_row(), 9);
  EXPECT_EQ(window.cursor_column(), 8);
}

TEST_F(ReceiveWindowTest, TheLastCellLeavesTheScrollToTheNextCharacter) {
  std::string rows[ReceiveWindow::kRows];
  for (int r = 0; r < ReceiveWindow::kRows; ++r)
    rows[r] = std::string(80, static_cast<char>('A' + r));
  fill(rows);

  // 1120 characters: the last one stands at (22, 80) and nothing has moved.
  EXPECT_EQ(screen().cell(22, 80).ch, 'N');
  EXPECT_EQ(row(9), rows[0]);
  EXPECT_EQ(window.cursor_row(), 22);
  EXPECT_EQ(window.cursor_column(), 1);

  window.put_char('*');

  for (int16_t r = 9; r <= 21; ++r) EXPECT_EQ(row(r), rows[r - 8]) << "row " << r;
  EXPECT_EQ(row(22), "*" + kBlankRow.substr(1));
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

TEST_F(ReceiveWindowTest, ScrollRedrawsEachRowAsAText) {
  std::string rows[ReceiveWindow::kRows];
  for (int r = 0; r < ReceiveWindow::kRows; ++r) rows[r] = std::string(80, '=');
  rows[0] = std::string(80, '#');
  rows[1] = std::string("ab\0", 3) + std::string(77, 'c');
  rows[2] = std::string("xy\nzw\0", 6) + std::string(74, '.');
  rows[3] = std::string(1, '\0') + std::string(79, '-');
  rows[4] = std::string("pq\rR\0", 5) + std::string(75, '.');
  fill(rows);
  window.put_char('*');

  // A zero ends the row's text: the rest of the row keeps what it showed.
  EXPECT_EQ(row(9).substr(0, 4), "ab##");
  EXPECT_EQ(row(9).substr(4), std::string(76, '#'));
  EXPECT_EQ(window.shadow(9, 4), 'c');
  // A line feed carries the text on at column 1 of the next row, which itself draws
  // nothing because its text is empty.
  EXPECT_EQ(row(10).substr(0, 2), "xy");
  EXPECT_EQ(row(11), "zw zw " + std::string(74, '.'));
  // A carriage return goes back to column 1 of the same row.
  EXPECT_EQ(row(12), "Rq" + std::string(78, '-'));
  EXPECT_EQ(row(13), rows[5]);
  EXPECT_EQ(row(22).substr(0, 2), "* ");
  expect_layout_intact();
}

TEST_F(ReceiveWindowTest, LineFeedsInARowNeverCarryItOutOfTheWindow) {
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "OK\r\n";
  std::string rows[ReceiveWindow::kRows];
  for (int r = 0; r < ReceiveWindow::kRows; ++r) rows[r] = std::string(80, '=');
  rows[1] = lines;                                         // redrawn at row 9, 20 line feeds
  rows[13] = std::string(4, '\n') + std::string(76, '!');  // redrawn at row 21
  fill(rows);
  window.put_char('*');

  expect_layout_intact();
  // Inside the window the line feeds act as in any row; the text stops where the next one
  // would leave it.
  EXPECT_EQ(row(9), "OK" + std::string(78, '='));
  for (int16_t r = 10; r <= 20; ++r) EXPECT_EQ(row(r), rows[r - 8]) << "row " << r;
  EXPECT_EQ(row(21), "OK" + std::string(78, '='));
  EXPECT_EQ(row(22), "*" + kBlankRow.substr(1));
}

// Rows full of line feeds, carriage returns and zeros at every place, against a plain model
// of the redraw: each row's text written from column 1, a zero ending it, a line feed
// going on at the next row unless that would leave the window, a carriage return going
// back to column 1.
TEST_F(ReceiveWindowTest, ScrollAgreesWithAPlainModelOfTheRedraw) {
  const char kBytes[] = {'a', 'b', 'c', 'd', '\n', '\r', '\0', '\n'};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TearDown();
    SetUp();
    window = ReceiveWindow{};
    unsigned state = seed;
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    std::string rows[ReceiveWindow::kRows];
    for (std::string& row_bytes : rows) {
      row_bytes = std::string(80, 'x');
      const unsigned specials = next() % 24;
      for (unsigned i = 0; i < specials; ++i) row_bytes[next() % 80] = kBytes[next() % 8];
    }
    fill(rows);

    std::string model[26];
    for (int16_t r = 1; r <= 25; ++r) model[r] = row(r);
    for (int r = 0; r < ReceiveWindow::kRows; ++r) {
      const std::string text = r + 1 < ReceiveWindow::kRows ? rows[r + 1] : std::string(80, '\0');
      int at_row = ReceiveWindow::kFirstRow + r;
      std::size_t column = 0;
      for (char byte : text) {
        if (byte == '\0') break;
        if (byte == '\n') {
          if (at_row == ReceiveWindow::kLastRow) break;
          ++at_row;
          column = 0;
        } else if (byte == '\r') {
          column = 0;
        } else {
          model[at_row][column++] = byte;
        }
      }
    }
    model[ReceiveWindow::kLastRow] = kBlankRow;
    model[ReceiveWindow::kLastRow][0] = '*';

    window.put_char('*');
    for (int16_t r = 1; r <= 25; ++r) ASSERT_EQ(row(r), model[r]) << "row " << r;
  }
}

// What a test can see of the screen and the window: every cell, both cursors, the pending
// scroll, the window's copy of its bytes and the colour left in force.
std::string snapshot(const ReceiveWindow& window) {
  const TextScreen& s = console_screen();
  std::string seen;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const ScreenCell cell = s.cell_at(row, column);
      seen += {static_cast<char>(cell.ch), static_cast<char>(cell.fg), static_cast<char>(cell.bg)};
    }
  }
  for (int16_t row = ReceiveWindow::kFirstRow; row <= ReceiveWindow::kLastRow; ++row) {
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
    std::string bytes(3000, 'x');
    for (char& byte : bytes) byte = kBytes[next() % 9];
    std::vector<std::size_t> pieces;
    for (std::size_t done = 0; done < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>(1 + next() % 200, bytes.size() - done);
      pieces.push_back(piece);
      done += piece;
    }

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
  std::string rows[ReceiveWindow::kRows];
  for (int r = 0; r < ReceiveWindow::kRows; ++r)
    rows[r] = std::string(80, static_cast<char>('A' + r));
  fill(rows);

  window.clear();

  for (int16_t r = 9; r <= 22; ++r) EXPECT_EQ(row(r), kBlankRow) << "row " << r;
  EXPECT_EQ(screen().cell(15, 40), (ScreenCell{' ', kWhite, kBlue}));
  EXPECT_EQ(screen().cursor_row(), 9);
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(window.cursor_row(), 9);
  EXPECT_EQ(window.cursor_column(), 1);
  EXPECT_FALSE(window.scroll_pending());
  EXPECT_EQ(window.shadow(22, 80), 'N') << "the shadow is left as it was";

  window.put_char('*');
  EXPECT_EQ(row(9), "*" + kBlankRow.substr(1));
  EXPECT_EQ(row(10), kBlankRow);
  EXPECT_EQ(window.shadow(9, 1), '*');
  EXPECT_EQ(window.shadow(9, 2), 'A');
  expect_layout_intact();
}

}  // namespace
}  // namespace quern
