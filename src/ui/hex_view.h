#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ui/line_labels.h"
#include "ui/window_view.h"

namespace quern {

// The window as a hex dump: each row holds the offset of its first byte (the received count
// before it, so that rows line up with the count markers of the capture file), then 16
// bytes in hex and the same 16 as glyphs. Rows start at multiples of 16, so a row begun in
// the middle (after a clear, or with the display switched off for a while) leaves the cells
// of the bytes it did not see blank. The window scrolls a row at a time as rows fill.
//
// With several lines (set_lines) each row holds the bytes of one line only, in its colour,
// and begins with its label in the offset's columns, which then keep the offset's lower
// digits; the offset counts the line's own bytes. A row whose line is interrupted by
// another's bytes goes on in a new row of its own, after the blank cells of the bytes shown
// before.
class HexView final : public WindowView {
 public:
  static constexpr int kBytesPerRow = 16;
  static constexpr int16_t kOffsetWidth = 12;  // decimal digits; higher ones are left out
  static constexpr int16_t kHexColumn = 15;
  static constexpr int16_t kGlyphColumn = 65;
  static constexpr int16_t kWidth = 80;

  // Where the hex digits of the byte at index (0-15) of a row begin: a blank column more
  // between the two halves of the row.
  static constexpr int16_t hex_column(int index) {
    return static_cast<int16_t>(kHexColumn + 3 * index + (index >= kBytesPerRow / 2 ? 1 : 0));
  }

  explicit HexView(int rows = 14) { grid_.resize(rows, kWidth, kWindowBlank); }

  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) override {
    put_row_pieces(kNoLine, bytes, count, offset);
  }
  void put_line_chars(int line, const uint8_t* bytes, std::size_t count, uint64_t offset) override;
  void clear() override;
  void resize(int rows, int columns) override;
  void place_cursor() const override;
  // The labels of a run with several lines; none (the default) for a run with one.
  void set_lines(std::vector<LineLabel> labels) { labels_ = std::move(labels); }

 private:
  static constexpr int kNoLine = -1;

  void put_row_pieces(int line, const uint8_t* bytes, std::size_t count, uint64_t offset);
  void start_row(int line, uint64_t row_offset);

  std::vector<LineLabel> labels_;
  int row_ = -1;  // the grid row of row_offset_; -1 before the first row
  int row_line_ = kNoLine;
  uint64_t row_offset_ = 0;
  int16_t next_column_ = 1;  // where the next byte's glyph goes
};

}  // namespace quern
