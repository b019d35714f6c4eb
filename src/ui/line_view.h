#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/window_view.h"

namespace quern {

// The window as a terminal shows text: a line feed starts a new row, a carriage return goes
// back to the first column of the row, every other byte is its glyph in the next cell, and
// a row longer than the window's width goes on in the next row. When a new row is needed
// below the last one the window scrolls up a row, but only once something is to be drawn
// there, so that a line ending in a line feed leaves every row to read. Rows and columns are
// the screen's, counted from 1.
class LineView final : public WindowView {
 public:
  explicit LineView(int rows = 14, int columns = kScreenColumns) {
    grid_.resize(rows, columns, kWindowBlank);
  }

  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) override;
  void clear() override;
  void resize(int rows, int columns) override;
  void place_cursor() const override;

  int16_t cursor_row() const {
    return static_cast<int16_t>(ScreenGeometry::kWindowFirstRow + row_);
  }
  int16_t cursor_column() const { return static_cast<int16_t>(column_ + 1); }

 private:
  void next_row();

  int row_ = 0;     // of the grid
  int column_ = 0;  // of the grid; the width once the row is full
  bool scroll_pending_ = false;
};

}  // namespace quern
