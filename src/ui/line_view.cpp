#include "ui/line_view.h"

#include <algorithm>

#include "ui/console.h"
#include "ui/glyph_bytes.h"
#include "ui/screen_layout.h"

namespace quern {

void LineView::put_chars(const uint8_t* bytes, std::size_t count, uint64_t) {
  const uint8_t* const end = bytes + count;
  const int width = grid_.columns();
  while (bytes != end) {
    if (*bytes == '\n') {
      next_row();
      column_ = 0;
      ++bytes;
      continue;
    }
    if (*bytes == '\r') {
      column_ = 0;
      ++bytes;
      continue;
    }
    if (column_ >= width) {
      next_row();
      column_ = 0;
    }
    if (scroll_pending_) {
      grid_.scroll_up(0, grid_.rows() - 1, 1, kScrolledBlank);
      scroll_pending_ = false;
    }
    // The glyphs up to the next line feed or carriage return, as far as the row goes.
    const auto room = std::min<std::size_t>(static_cast<std::size_t>(end - bytes),
                                            static_cast<std::size_t>(width - column_));
    const auto run =
        static_cast<std::size_t>(std::find_if(bytes, bytes + room, moves_cursor_only) - bytes);
    draw_bytes(row_, column_, bytes, run, kReceivedText, false);
    column_ += static_cast<int>(run);
    bytes += run;
  }
  place_cursor();
}

void LineView::place_cursor() const {
  set_text_position(cursor_row(), static_cast<int16_t>(std::min(column_ + 1, grid_.columns())));
}

void LineView::next_row() {
  if (scroll_pending_) {
    // The row below the window that the cursor stood on comes into view, and the cursor
    // goes on to the one below that.
    grid_.scroll_up(0, grid_.rows() - 1, 1, kScrolledBlank);
  } else if (row_ < grid_.rows() - 1) {
    ++row_;
  } else {
    scroll_pending_ = true;
  }
}

void LineView::clear() {
  grid_.fill_all(kWindowBlank);
  row_ = 0;
  column_ = 0;
  scroll_pending_ = false;
  set_text_position(ScreenGeometry::kWindowFirstRow, 1);
}

void LineView::resize(int rows, int columns) {
  row_ -= fit_grid(rows, columns, row_);
  column_ = std::min(column_, columns);
}

}  // namespace quern
