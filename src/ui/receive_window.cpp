#include "ui/receive_window.h"

#include <algorithm>
#include <cstring>

#include "ui/console.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"
#include "ui/window_view.h"

namespace quern {

ReceiveWindow receive_window;

void ReceiveWindow::put_char(uint8_t byte) { put_chars(&byte, 1); }

// Straight on the console's screen model, a row piece at a time: this runs for every byte
// received.
void ReceiveWindow::put_chars(const uint8_t* bytes, std::size_t count) {
  TextScreen& screen = console_screen();
  screen.set_text_colour(kReceivedText);
  while (count > 0) {
    if (scroll_pending_ != 0) {
      scroll_up(screen);
      scroll_pending_ = 0;
    }
    const auto piece =
        static_cast<int16_t>(std::min<std::size_t>(count, kWidth - cursor_column_ + 1));
    std::memcpy(&shadow_[cursor_row_ - kFirstRow][cursor_column_ - 1], bytes, piece);
    screen.draw_glyphs(cursor_row_, cursor_column_, bytes, piece - 1);
    // The piece's last byte is drawn as a text of its own, which leaves the screen's cursor
    // where drawing each byte at its cell would. A zero byte is an empty text: it takes its
    // cell and draws nothing.
    const uint8_t last = bytes[piece - 1];
    screen.set_position(cursor_row_, static_cast<int16_t>(cursor_column_ + piece - 1));
    if (last != 0) screen.output_byte(last);
    bytes += piece;
    count -= static_cast<std::size_t>(piece);

    cursor_column_ = static_cast<int16_t>(cursor_column_ + piece);
    if (cursor_column_ > kWidth) {
      cursor_column_ = 1;
      if (cursor_row_ >= kLastRow) {
        scroll_pending_ = 1;
      } else {
        ++cursor_row_;
      }
    }
  }
  screen.set_text_colour(kNormalText);
}

// A teletype's paper moves up: every cell keeps what it showed, so a zero, CR or LF stays the
// blank cell it was drawn as and nothing of one row spills into another.
void ReceiveWindow::scroll_up(TextScreen& screen) {
  std::memmove(shadow_[0], shadow_[1], (kRows - 1) * kWidth);
  std::memset(shadow_[kRows - 1], 0, kWidth);
  screen.scroll_rows(kFirstRow, kLastRow);
}

void ReceiveWindow::clear() {
  blank_window_rows();
  set_text_position(kFirstRow, 1);
  cursor_row_ = kFirstRow;
  cursor_column_ = 1;
  scroll_pending_ = 0;
}

}  // namespace quern
