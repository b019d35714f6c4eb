#include "ui/hex_view.h"

#include <algorithm>

#include "base/decimal_text.h"
#include "ui/console.h"
#include "ui/screen_layout.h"

namespace quern {

namespace {

constexpr uint64_t kOffsetModulus = 1'000'000'000'000;  // kOffsetWidth digits
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void HexView::put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) {
  while (count > 0) {
    const uint64_t row_offset = offset - offset % kBytesPerRow;
    if (row_ < 0 || row_offset != row_offset_) start_row(row_offset);
    const int first = static_cast<int>(offset % kBytesPerRow);
    const int taken = static_cast<int>(std::min<std::size_t>(count, kBytesPerRow - first));

    // The hex digits of the piece as one text from its first digit to its last; the columns
    // between the pairs stay blank.
    char hex[3 * kBytesPerRow + 1];
    const int16_t from = hex_column(first);
    const int length = hex_column(first + taken - 1) + 2 - from;
    std::fill_n(hex, length, ' ');
    for (int i = 0; i < taken; ++i) {
      char* const pair = hex + (hex_column(first + i) - from);
      pair[0] = kHexDigits[bytes[i] >> 4];
      pair[1] = kHexDigits[bytes[i] & 0x0F];
    }
    draw_bytes(row_, from - 1, reinterpret_cast<const uint8_t*>(hex),
               static_cast<std::size_t>(length), kReceivedText, false);
    draw_bytes(row_, kGlyphColumn - 1 + first, bytes, static_cast<std::size_t>(taken),
               kReceivedText, false);

    next_column_ = static_cast<int16_t>(kGlyphColumn + first + taken);
    bytes += taken;
    count -= static_cast<std::size_t>(taken);
    offset += static_cast<uint64_t>(taken);
  }
  place_cursor();
}

void HexView::place_cursor() const {
  set_text_position(static_cast<int16_t>(ScreenGeometry::kWindowFirstRow + std::max(row_, 0)),
                    std::min(next_column_, kWidth));
}

void HexView::start_row(uint64_t row_offset) {
  if (row_ < 0) {
    row_ = 0;
  } else if (row_ < grid_.rows() - 1) {
    ++row_;
  } else {
    grid_.scroll_up(0, grid_.rows() - 1, 1, kScrolledBlank);
  }
  row_offset_ = row_offset;
  // Right-aligned in decimal, by hand: a row starts every 16 bytes, and a formatted print
  // would cost as much as the row's bytes themselves.
  char digits[20];
  const std::size_t count = write_decimal(row_offset % kOffsetModulus, digits);
  char text[kOffsetWidth];
  std::fill_n(text, kOffsetWidth - count, ' ');
  std::copy_n(digits, count, text + kOffsetWidth - count);
  draw_bytes(row_, 0, reinterpret_cast<const uint8_t*>(text), kOffsetWidth, kNormalText, false);
}

void HexView::clear() {
  grid_.fill_all(kWindowBlank);
  row_ = -1;
  next_column_ = 1;
  set_text_position(ScreenGeometry::kWindowFirstRow, 1);
}

void HexView::resize(int rows, int) { row_ -= fit_grid(rows, kWidth, std::max(row_, 0)); }

}  // namespace quern
