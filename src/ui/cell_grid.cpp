#include "ui/cell_grid.h"

#include <algorithm>
#include <cstring>

namespace quern {

void CellGrid::resize(int rows, int columns, ScreenCell blank) {
  rows = std::clamp(rows, 0, kMaxRows);
  columns = std::clamp(columns, 0, kMaxColumns);
  // The same shape keeps the cells it has (a view fitted to the window it was made for):
  // a new grid beside the old would leave both resident.
  if (rows == rows_ && columns == columns_) {
    changed_.add_all();
    return;
  }
  std::vector<ScreenCell> cells(static_cast<std::size_t>(rows) * columns, blank);
  const int kept_rows = std::min(rows, rows_);
  const int kept_columns = std::min(columns, columns_);
  for (int r = 0; r < kept_rows; ++r) {
    std::copy_n(row(r), kept_columns, &cells[static_cast<std::size_t>(r) * columns]);
  }
  cells_ = std::move(cells);
  order_.resize(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) order_[r] = static_cast<uint16_t>(r);
  rows_ = rows;
  columns_ = columns;
  changed_.add_all();
}

// One cell, then copies of what is filled doubling in length: each line feed blanks a row,
// and block copies do that many times faster than storing cell after cell.
void CellGrid::fill(int r, int first, int last, ScreenCell blank) {
  if (first > last) return;
  ScreenCell* const cells = row_to_change(r) + first;
  const std::size_t count = static_cast<std::size_t>(last - first) + 1;
  cells[0] = blank;
  for (std::size_t done = 1; done < count; done *= 2) {
    std::memcpy(cells + done, cells, std::min(done, count - done) * sizeof(ScreenCell));
  }
}

void CellGrid::fill_all(ScreenCell blank) {
  std::fill(cells_.begin(), cells_.end(), blank);
  changed_.add_all();
}

void CellGrid::scroll_up(int top, int bottom, int count, ScreenCell blank) {
  if (top > bottom || count <= 0) return;
  count = std::min(count, bottom - top + 1);
  if (sink_ != nullptr && top == 0 && bottom == rows_ - 1) {
    for (int r = 0; r < count; ++r) sink_->row_left(row(r), columns_);
  }
  std::rotate(order_.begin() + top, order_.begin() + top + count, order_.begin() + bottom + 1);
  for (int r = bottom - count + 1; r <= bottom; ++r) fill_row(r, blank);
  changed_.add_range(top, bottom);
}

void CellGrid::scroll_down(int top, int bottom, int count, ScreenCell blank) {
  if (top > bottom || count <= 0) return;
  count = std::min(count, bottom - top + 1);
  std::rotate(order_.begin() + top, order_.begin() + bottom + 1 - count,
              order_.begin() + bottom + 1);
  for (int r = top; r < top + count; ++r) fill_row(r, blank);
  changed_.add_range(top, bottom);
}

void CellGrid::mend_wide_edges(int r, int first, int last) {
  ScreenCell* cells = row_to_change(r);
  if (cells[first].ch == kWideTail && first > 0) blank_half(cells[first - 1]);
  if (is_wide_head(cells[last]) && last + 1 < columns_) blank_half(cells[last + 1]);
}

}  // namespace quern
