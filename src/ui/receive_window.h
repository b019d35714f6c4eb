#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/screen_layout.h"

namespace quern {

class TextScreen;

// The live display of received bytes: rows 9-22 of the layout, 80 columns, filled like a
// teletype and, once full, scrolled up one row at a time with every cell as it was shown. It
// keeps its own copy of the bytes it was given (the shadow).
class ReceiveWindow {
 public:
  static constexpr int16_t kFirstRow = kReceiveFirstRow;
  static constexpr int16_t kLastRow = kReceiveLastRow;
  static constexpr int16_t kWidth = kScreenColumns;
  static constexpr int16_t kRows = kLastRow - kFirstRow + 1;

  void put_char(uint8_t byte);
  // The same as put_char for each of the bytes in turn.
  void put_chars(const uint8_t* bytes, std::size_t count);
  void clear();

  int16_t cursor_row() const { return cursor_row_; }
  int16_t cursor_column() const { return cursor_column_; }
  bool scroll_pending() const { return scroll_pending_ != 0; }
  uint8_t shadow(int16_t row, int16_t column) const { return shadow_[row - kFirstRow][column - 1]; }

 private:
  void scroll_up(TextScreen& screen);

  int16_t cursor_row_ = kFirstRow;
  int16_t cursor_column_ = 1;
  uint8_t scroll_pending_ = 0;
  uint8_t shadow_[kRows][kWidth] = {};
};

// The one window of the run.
extern ReceiveWindow receive_window;

}  // namespace quern
