/*
 * Keeps a view's rows inside its grid by scrolling, turns bytes into coloured glyph cells, and
 * maps the text view's cursor onto the screen.
 */
#include "ui/window_view.h"

#include <algorithm>

#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/glyph_bytes.h"
#include "ui/receive_window.h"

namespace quern {

int WindowView::fit_grid(int rows, int columns, int row) {
  // Going to 10 rows with row at 14 moves 5, so that row lands on 9, the new last; a row that
  // already fits moves nothing.
  const int moved = std::max(0, row - (rows - 1));
  // Scrolls over the old height, so it has to come before the resize.
  grid_.scroll_up(0, grid_.rows() - 1, moved, kWindowBlank);
  grid_.resize(rows, columns, kWindowBlank);
  return moved;
}

int WindowView::next_row(int row) {
  if (row < grid_.rows() - 1) return row + 1;
  grid_.scroll_up(0, grid_.rows() - 1, 1, kScrolledBlank);
  return row;
}

void WindowView::draw_bytes(int row, int column, const uint8_t* bytes, std::size_t count,
                            uint8_t colour, bool skip_movers) {
  // The caller keeps column + count within the row.
  ScreenCell* const cells = grid_.row_to_change(row) + column;
  for (std::size_t i = 0; i < count; ++i) {
    // A skipped byte still uses up its column.
    if (skip_movers && draws_no_glyph(bytes[i])) continue;
    cells[i] = ScreenCell{cp437_code_point(bytes[i]), colour, kScreenBackground, 0, 0};
  }
}

WindowView& cell_view() { return receive_window(); }

void TextWindow::place_cursor() const {
  // The view's column 0 is the screen's column 1.
  set_text_position(static_cast<int16_t>(ScreenGeometry::kWindowFirstRow + view_.cursor_row()),
                    static_cast<int16_t>(1 + view_.cursor_column()));
}

}  // namespace quern
