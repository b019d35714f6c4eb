#include "ui/line_view.h"

#include <algorithm>

#include "ui/console.h"
#include "ui/glyph_bytes.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {

void LineView::put_chars(const uint8_t* bytes, std::size_t count, uint64_t) {
  TextScreen& screen = console_screen();
  screen.set_text_colour(kReceivedText);
  const uint8_t* const end = bytes + count;
  while (bytes != end) {
    if (*bytes == '\n') {
      next_row();
      column_ = 1;
      ++bytes;
      continue;
    }
    if (*bytes == '\r') {
      column_ = 1;
      ++bytes;
      continue;
    }
    if (column_ > kScreenColumns) {
      next_row();
      column_ = 1;
    }
    if (scroll_pending_) {
      scroll_window_rows();
      scroll_pending_ = false;
    }
    // The glyphs up to the next line feed or carriage return, as far as the row goes.
    const auto room = std::min<std::size_t>(static_cast<std::size_t>(end - bytes),
                                            static_cast<std::size_t>(kScreenColumns - column_ + 1));
    const auto run =
        static_cast<std::size_t>(std::find_if(bytes, bytes + room, moves_cursor_only) - bytes);
    screen.put_glyphs(row_, column_, bytes, run);
    column_ = static_cast<int16_t>(column_ + run);
    bytes += run;
  }
  screen.set_position(row_, std::min(column_, kScreenColumns));
  screen.set_text_colour(kNormalText);
}

void LineView::next_row() {
  if (scroll_pending_) {
    // The row below the window that the cursor stood on comes into view, and the cursor
    // goes on to the one below that.
    scroll_window_rows();
  } else if (row_ < kReceiveLastRow) {
    ++row_;
  } else {
    scroll_pending_ = true;
  }
}

void LineView::clear() {
  blank_window_rows();
  set_text_position(kReceiveFirstRow, 1);
  row_ = kReceiveFirstRow;
  column_ = 1;
  scroll_pending_ = false;
}

}  // namespace quern
