#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "support/console_fakes.h"
#include "ui/console.h"
#include "ui/hex_view.h"
#include "ui/line_view.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

constexpr uint8_t kBlue = 1;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;
const std::string kRule(80, '\xCD');

// The window between rule lines, so a test sees whatever a view writes outside it.
class WindowViewTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    clear_to_run_colours();
    set_text_position(8, 1);
    draw_rule_line();
    set_text_position(23, 1);
    draw_rule_line();
  }

  void put(WindowView& view, const std::string& bytes, uint64_t offset = 0) {
    show_window(&view.grid());
    view.put_chars(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), offset);
  }

  std::string row(int16_t r) { return std::string(screen().row_text(r)); }
  // The window's rows without their trailing blanks.
  std::vector<std::string> window_rows() {
    std::vector<std::string> rows;
    for (int16_t r = 9; r <= 22; ++r) {
      std::string text = row(r);
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }
  static std::vector<std::string> rows_then_blank(std::vector<std::string> rows) {
    rows.resize(14);
    return rows;
  }

  void expect_rules_intact() {
    EXPECT_EQ(row(8), kRule);
    EXPECT_EQ(row(23), kRule);
  }

  LineView lines;
  HexView hex;
};

TEST_F(WindowViewTest, LineViewLaysOutTextAsATerminalDoes) {
  const std::string a80(80, 'a');
  struct Case {
    const char* what;
    std::string received;
    std::vector<std::string> rows;
    int16_t cursor_row, cursor_column;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}, 11, 1},
      {"LF alone", "one\ntwo", {"one", "two"}, 10, 4},
      {"CR alone returns to the row's start", "abcdef\rXY", {"XYcdef"}, 9, 3},
      {"empty lines", "\n\r\nx", {"", "", "x"}, 11, 2},
      {"a long row wraps", a80 + "bc", {a80, "bc"}, 10, 3},
      {"a full row's line end starts one row", a80 + "\r\nb", {a80, "b"}, 10, 2},
      {"CR after a full row stays in it", a80 + "\rZ", {"Z" + a80.substr(1)}, 9, 2},
      {"control bytes are glyphs",
       std::string("a\0\a\x1b"
                   "b",
                   5),
       {"a \a\x1b"
        "b"},
       9,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    put(lines, c.received);
    EXPECT_EQ(window_rows(), rows_then_blank(c.rows));
    EXPECT_EQ(lines.cursor_row(), c.cursor_row);
    EXPECT_EQ(lines.cursor_column(), c.cursor_column);
  }
  EXPECT_EQ(screen().cell(9, 1), (ScreenCell{'a', kYellow, kBlue}));
  EXPECT_EQ(screen().text_colour(), kWhite);
  expect_rules_intact();
}

TEST_F(WindowViewTest, LineViewScrollsOnlyWhenTheNextRowHasSomethingToShow) {
  std::string received;
  std::vector<std::string> expected;
  for (int i = 1; i <= 20; ++i) {
    const std::string line = "line " + std::to_string(i);
    received += line + "\r\n";
    if (i > 6) expected.push_back(line);
  }
  // A run split anywhere lays out the same as in one piece.
  put(lines, received.substr(0, 37));
  put(lines, received.substr(37));
  EXPECT_EQ(window_rows(), expected);

  put(lines, "\nnext");
  expected.erase(expected.begin(), expected.begin() + 2);
  expected.push_back("");
  expected.push_back("next");
  EXPECT_EQ(window_rows(), expected);
  EXPECT_EQ(screen().cell(22, 80), (ScreenCell{' ', kYellow, kBlue}));
  expect_rules_intact();

  // A scroll is a move of the rows, cell for cell: control glyphs move with them.
  put(lines, std::string("\r\n\0\r", 4));
  put(lines, "\n");
  put(lines, "x");
  EXPECT_EQ(row(20).substr(0, 5), "next ");
  EXPECT_EQ(row(21), std::string(80, ' ')) << "a zero's glyph is a blank";
  EXPECT_EQ(window_rows().back(), "x");

  lines.clear();
  EXPECT_EQ(window_rows(), rows_then_blank({}));
  put(lines, "y");
  EXPECT_EQ(window_rows(), rows_then_blank({"y"}));
}

// What the line view should show, worked out another way: every row the text makes, of
// which the window shows the last fourteen, counting the cursor's row only once something
// has been drawn in it.
std::vector<std::string> line_view_model(const std::string& bytes) {
  const std::string blank(80, ' ');
  std::vector<std::string> rows{blank};
  std::size_t column = 0;
  bool drawn_in_cursor_row = true;
  for (const char byte : bytes) {
    if (byte == '\r') {
      column = 0;
      continue;
    }
    if (byte == '\n' || column == 80) {
      rows.push_back(blank);
      column = 0;
      drawn_in_cursor_row = false;
      if (byte == '\n') continue;
    }
    // A zero's glyph is a blank.
    rows.back()[column++] = byte == '\0' ? ' ' : byte;
    drawn_in_cursor_row = true;
  }
  const std::size_t last_shown = rows.size() - (drawn_in_cursor_row ? 1 : 2);
  const std::size_t top = last_shown >= 14 ? last_shown - 13 : 0;
  std::vector<std::string> shown(
      rows.begin() + static_cast<std::ptrdiff_t>(top),
      rows.begin() + static_cast<std::ptrdiff_t>(std::min(top + 14, rows.size())));
  shown.resize(14, blank);
  return shown;
}

TEST_F(WindowViewTest, LineViewAgreesWithAModelOverRandomText) {
  std::mt19937 random(17);
  const std::string alphabet("abcdefghij\r\n\n\0", 14);
  for (int run = 0; run < 200; ++run) {
    lines.clear();
    std::string bytes(random() % 3000, ' ');
    for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
    // Long rows now and then, to wrap.
    if (run % 4 == 0) bytes.insert(random() % (bytes.size() + 1), std::string(random() % 200, 'w'));
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>(1 + random() % 100, bytes.size() - at);
      put(lines, bytes.substr(at, piece));
      at += piece;
    }
    std::vector<std::string> shown;
    for (int16_t r = 9; r <= 22; ++r) shown.push_back(row(r));
    ASSERT_EQ(shown, line_view_model(bytes)) << "run " << run;
  }
  expect_rules_intact();
}

// The text of a hex row: the offset, the 16 bytes in hex from column 15 with a wider gap
// in the middle, the glyphs from column 65.
TEST_F(WindowViewTest, HexRowShowsOffsetPairsAndGlyphs) {
  put(hex, "Hello, hex view!\r\n", 0);
  EXPECT_EQ(row(9),
            "           0  48 65 6C 6C 6F 2C 20 68  65 78 20 76 69 65 77 21  Hello, hex view!");
  EXPECT_EQ(row(10).substr(0, 22), "          16  0D 0A   ");
  // Line ends are shown as their glyphs, not obeyed.
  EXPECT_EQ(row(10).substr(64, 3), "\r\n ");
  EXPECT_EQ(screen().cell(9, 12), (ScreenCell{'0', kWhite, kBlue}));
  EXPECT_EQ(screen().cell(9, 15), (ScreenCell{'4', kYellow, kBlue}));
  EXPECT_EQ(screen().cell(9, 65), (ScreenCell{'H', kYellow, kBlue}));
  EXPECT_EQ(screen().text_colour(), kWhite);
}

TEST_F(WindowViewTest, HexViewShowsEveryByteValueAndScrollsByRows) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  put(hex, all.substr(0, 100), 0);
  put(hex, all.substr(100), 100);

  // 16 rows in a 14-row window: the first two have scrolled away.
  const char* const kDigits = "0123456789ABCDEF";
  for (int16_t r = 9; r <= 22; ++r) {
    const int first = (r - 9 + 2) * 16;
    const std::string text = row(r);
    EXPECT_EQ(std::stoi(text.substr(0, 12)), first) << "row " << r;
    for (int i = 0; i < 16; ++i) {
      const int byte = first + i;
      const int16_t column = HexView::hex_column(i);
      const std::string pair{kDigits[byte >> 4], kDigits[byte & 15]};
      EXPECT_EQ(text.substr(column - 1, 2), pair);
      EXPECT_EQ(static_cast<uint8_t>(text[64 + i]), byte);
    }
  }
  expect_rules_intact();
}

TEST_F(WindowViewTest, HexRowsStartAtMultiplesOfSixteenAcrossTheCountMarker) {
  // Bytes 9990-10020: the marker after the 10000th byte falls between two rows.
  put(hex, std::string(31, 'x'), 9990);
  EXPECT_EQ(row(9).substr(0, 34), "        9984                    78");
  EXPECT_EQ(row(9).substr(64), std::string(6, ' ') + std::string(10, 'x'));
  EXPECT_EQ(row(10).substr(0, 12), "       10000");
  EXPECT_EQ(row(10).substr(64), std::string(16, 'x'));
  // A partial last row: 10016-10020.
  EXPECT_EQ(row(11).substr(0, 30), "       10016  78 78 78 78 78  ");
  EXPECT_EQ(row(11).substr(64), std::string(5, 'x') + std::string(11, ' '));

  // Bytes not shown (display off) leave their cells blank, in a new row if need be.
  put(hex, "y", 10022);
  put(hex, "z", 10048);
  EXPECT_EQ(row(11).substr(64), "xxxxx y" + std::string(9, ' '));
  EXPECT_EQ(row(12).substr(0, 15), "       10048  7");

  hex.clear();
  put(hex, "w", 10049);
  EXPECT_EQ(window_rows(), rows_then_blank({"       10048" + std::string(5, ' ') + "77" +
                                            std::string(46, ' ') + "w"}));
}

}  // namespace
}  // namespace quern
