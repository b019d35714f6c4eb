#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/screen_layout.h"
#include "ui/window_view.h"

namespace quern {

// The window as a terminal shows text: a line feed starts a new row, a carriage return goes
// back to the first column of the row, every other byte is its glyph in the next cell, and
// a row longer than the window's width goes on in the next row. When a new row is needed
// below the last one the window scrolls up a row, but only once something is to be drawn
// there, so that a line ending in a line feed leaves all fourteen rows to read.
class LineView final : public WindowView {
 public:
  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) override;
  void clear() override;

  int16_t cursor_row() const { return row_; }
  int16_t cursor_column() const { return column_; }

 private:
  void next_row();

  int16_t row_ = kReceiveFirstRow;
  int16_t column_ = 1;  // one past the width once the row is full
  bool scroll_pending_ = false;
};

}  // namespace quern
