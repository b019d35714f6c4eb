#include "ui/hex_view.h"

#include <algorithm>

#include "base/decimal_text.h"
#include "ui/console.h"
#include "ui/screen_layout.h"

namespace quern {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void HexView::put_line_chars(int line, const uint8_t* bytes, std::size_t count, uint64_t offset) {
  if (labels_.empty() || line < 0 || static_cast<std::size_t>(line) >= labels_.size()) {
    put_chars(bytes, count, offset);
  } else {
    put_row_pieces(line, bytes, count, offset);
  }
}

void HexView::put_row_pieces(int line, const uint8_t* bytes, std::size_t count, uint64_t offset) {
  const uint8_t colour =
      line == kNoLine ? kReceivedText : labels_[static_cast<std::size_t>(line)].colour;
  while (count > 0) {
    const uint64_t row_offset = offset - offset % kBytesPerRow;
    if (row_ < 0 || row_offset != row_offset_ || line != row_line_) start_row(line, row_offset);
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
               static_cast<std::size_t>(length), colour, false);
    draw_bytes(row_, kGlyphColumn - 1 + first, bytes, static_cast<std::size_t>(taken), colour,
               false);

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

void HexView::start_row(int line, uint64_t row_offset) {
  row_ = next_row(row_);
  row_offset_ = row_offset;
  row_line_ = line;
  // A line's label takes the offset's first columns, and a blank after it.
  const int label = line == kNoLine ? 0 : label_width(labels_) + 1;
  if (line != kNoLine) {
    grid_.fill_row(row_, kWindowBlank);
    draw_label(grid_.row_to_change(row_), labels_[static_cast<std::size_t>(line)], label - 1);
  }
  // Right-aligned in decimal, by hand: a row starts every 16 bytes, and a formatted print
  // would cost as much as the row's bytes themselves. Only the digits that fit are shown.
  const std::size_t width = static_cast<std::size_t>(kOffsetWidth - label);
  uint64_t modulus = 1;
  for (std::size_t i = 0; i < width; ++i) modulus *= 10;
  char digits[20];
  const std::size_t count = write_decimal(row_offset % modulus, digits);
  char text[kOffsetWidth];
  std::fill_n(text, width - count, ' ');
  std::copy_n(digits, count, text + width - count);
  draw_bytes(row_, label, reinterpret_cast<const uint8_t*>(text), width, kNormalText, false);
}

void HexView::clear() {
  grid_.fill_all(kWindowBlank);
  row_ = -1;
  row_line_ = kNoLine;
  next_column_ = 1;
  set_text_position(ScreenGeometry::kWindowFirstRow, 1);
}

void HexView::resize(int rows, int) { row_ -= fit_grid(rows, kWidth, std::max(row_, 0)); }

}  // namespace quern
