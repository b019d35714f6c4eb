// The text and hex views over any received bytes, in runs of any length, with clears and
// with bytes the views never see (the display switched off): each keeps to the window's
// rows, the text view's cursor to the window, every hex row's pairs agree with its glyphs
// and its offset with where its bytes came, and the colours in force come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/hex_view.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace {

using quern::HexView;

constexpr int16_t kLastRow = quern::kReceiveFirstRow + 13;  // the fixed screen's window

// The rows around the window as they stand before any byte arrives.
std::string rows_outside_window() {
  std::string rows;
  for (int16_t row = 1; row <= quern::kScreenRows; ++row) {
    if (row < quern::kReceiveFirstRow || row > kLastRow) {
      rows += quern::console_screen().row_text(row);
    }
  }
  return rows;
}

void check_hex_rows(uint64_t last_offset) {
  static const std::string kDigits = "0123456789ABCDEF";
  quern::compose_window();
  const quern::TextScreen& screen = quern::console_screen();
  for (int16_t row = quern::kReceiveFirstRow; row <= kLastRow; ++row) {
    const std::string text(screen.row_text(row));
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    const uint64_t offset =
        std::strtoull(text.substr(0, HexView::kOffsetWidth).c_str(), nullptr, 10);
    FUZZ_CHECK(offset % HexView::kBytesPerRow == 0);
    FUZZ_CHECK(offset <= last_offset % 1'000'000'000'000);
    for (int i = 0; i < HexView::kBytesPerRow; ++i) {
      const std::string pair = text.substr(HexView::hex_column(i) - 1, 2);
      const char32_t glyph = screen.cell(row, static_cast<int16_t>(HexView::kGlyphColumn + i)).ch;
      if (pair == "  ") {
        FUZZ_CHECK(glyph == ' ');
      } else {
        const std::size_t high = kDigits.find(pair[0]);
        const std::size_t low = kDigits.find(pair[1]);
        FUZZ_CHECK(high != std::string::npos && low != std::string::npos);
        FUZZ_CHECK(glyph == quern::cp437_code_point(static_cast<uint8_t>(high * 16 + low)));
      }
    }
  }
}

}  // namespace

// Each run: a control byte, then as many bytes as its low five bits say (1-32). Bit 5 sends
// the run to the hex view instead of the text view, bit 6 lets the run pass unseen (the
// display off), bit 7 clears the view first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  quern::console_reset_for_tests();
  quern::set_background_colour(quern::kScreenBackground);
  quern::set_text_colour(quern::kNormalText);
  quern::clear_screen();
  quern::set_text_position(quern::kCountersRuleRow, 1);
  quern::draw_rule_line();
  quern::set_text_position(kLastRow + 1, 1);
  quern::draw_rule_line();
  const std::string outside = rows_outside_window();

  quern::TextWindow lines(14, quern::kScreenColumns, {});
  HexView hex;
  quern::show_window(&lines.grid());
  uint64_t offset = 0;
  bool hex_shown = false;
  for (std::size_t at = 0; at < size;) {
    const uint8_t control = data[at++];
    const std::size_t count = std::min<std::size_t>(1 + (control & 31), size - at);
    if (count == 0) break;
    const bool to_hex = (control & 32) != 0;
    if (to_hex != hex_shown || (control & 128) != 0) {
      // A switch starts the other view on a clean window, as the key does.
      quern::WindowView& view = to_hex ? static_cast<quern::WindowView&>(hex) : lines;
      view.clear();
      quern::show_window(&view.grid());
      hex_shown = to_hex;
    }
    if ((control & 64) == 0) {
      if (to_hex) {
        hex.put_chars(data + at, count, offset);
        check_hex_rows(offset + count);
      } else {
        lines.put_chars(data + at, count, offset);
        int16_t row = 0;
        int16_t column = 0;
        quern::get_text_position(row, column);
        FUZZ_CHECK(row >= quern::kReceiveFirstRow && row <= kLastRow);
        FUZZ_CHECK(column >= 1 && column <= quern::kScreenColumns);
      }
    }
    offset += count;
    at += count;
    quern::compose_window();
    FUZZ_CHECK(rows_outside_window() == outside);
    FUZZ_CHECK(quern::get_text_colour() == quern::kNormalText);
    FUZZ_CHECK(quern::get_background_colour() == quern::kScreenBackground);
  }
  return 0;
}
