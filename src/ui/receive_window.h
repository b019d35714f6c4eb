#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/screen_layout.h"
#include "ui/window_view.h"

namespace quern {

// The live display of received bytes: the window's rows from row 9 on (fourteen on the fixed
// screen), 80 columns, filled like a teletype and, once full, scrolled up one row at a time
// with every cell as it was shown. It keeps its own copy of the bytes it was given (the
// shadow). Rows and columns are the screen's, counted from 1.
class ReceiveWindow final : public WindowView {
 public:
  static constexpr int16_t kFirstRow = ScreenGeometry::kWindowFirstRow;
  static constexpr int16_t kWidth = kScreenColumns;
  static constexpr int16_t kFixedRows = 14;

  ReceiveWindow();

  void put_char(uint8_t byte);
  // The same as put_char for each of the bytes in turn.
  void put_chars(const uint8_t* bytes, std::size_t count);
  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t) override {
    put_chars(bytes, count);
  }
  void clear() override;
  void resize(int rows, int columns) override;
  void place_cursor() const override;

  int16_t rows() const { return static_cast<int16_t>(grid_.rows()); }
  int16_t last_row() const { return static_cast<int16_t>(kFirstRow + rows() - 1); }
  int16_t cursor_row() const { return cursor_row_; }
  int16_t cursor_column() const { return cursor_column_; }
  bool scroll_pending() const { return scroll_pending_ != 0; }
  uint8_t shadow(int16_t row, int16_t column) const {
    return shadow_[static_cast<std::size_t>(row - kFirstRow) * kWidth + (column - 1)];
  }

 private:
  void scroll_up();

  int16_t cursor_row_ = kFirstRow;
  int16_t cursor_column_ = 1;
  uint8_t scroll_pending_ = 0;
  // Where the screen's cursor stands after the last byte: the cell after it, as drawing the
  // byte as a text of its own would leave it.
  int16_t screen_row_ = kFirstRow;
  int16_t screen_column_ = 1;
  std::vector<uint8_t> shadow_;
};

// The one window of the run, made when first asked for: a run that shows another view has none.
ReceiveWindow& receive_window();

}  // namespace quern
