#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "support/console_fakes.h"
#include "ui/console.h"
#include "ui/hex_view.h"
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

  HexView hex;
};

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
