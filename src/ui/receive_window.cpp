#include "ui/receive_window.h"

#include <cstring>

#include "ui/console.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {

namespace {

constexpr uint8_t kReceivedText = 14;  // yellow
constexpr uint8_t kNormalText = 15;    // bright white

}  // namespace

ReceiveWindow receive_window;

// Straight on the console's screen model: this runs for every received byte.
void ReceiveWindow::put_char(uint8_t byte) {
  TextScreen& screen = console_screen();
  screen.set_text_colour(kReceivedText);
  if (scroll_pending_ != 0) {
    scroll_up(screen);
    scroll_pending_ = 0;
  }
  shadow_[cursor_row_ - kFirstRow][cursor_column_ - 1] = byte;
  screen.set_position(cursor_row_, cursor_column_);
  // A zero byte is an empty text: it takes its cell and draws nothing.
  if (byte != 0) screen.output_bytes(&byte, 1);

  if (++cursor_column_ > kWidth) {
    cursor_column_ = 1;
    if (cursor_row_ >= kLastRow) {
      scroll_pending_ = 1;
    } else {
      ++cursor_row_;
    }
  }
  screen.set_text_colour(kNormalText);
}

void ReceiveWindow::scroll_up(TextScreen& screen) {
  std::memmove(shadow_[0], shadow_[1], (kRows - 1) * kWidth);
  std::memset(shadow_[kRows - 1], 0, kWidth);
  for (int16_t r = 0; r < kRows; ++r) {
    const int16_t row = static_cast<int16_t>(kFirstRow + r);
    const uint8_t* bytes = shadow_[r];
    // A row is redrawn as a text: it ends at its first zero byte, and its line feeds carry
    // it down a row each. The text is cut at the line feed that would leave the window:
    // received data must never write over the rule and key lines below it, nor scroll the
    // whole screen.
    const void* zero = std::memchr(bytes, 0, kWidth);
    std::size_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - bytes : kWidth;
    std::size_t from = 0;
    for (int line_feeds_left = kLastRow - row; from < length; --line_feeds_left) {
      const void* line_feed = std::memchr(bytes + from, '\n', length - from);
      if (line_feed == nullptr) break;
      const auto at = static_cast<std::size_t>(static_cast<const uint8_t*>(line_feed) - bytes);
      if (line_feeds_left == 0) length = at;
      from = at + 1;
    }
    screen.set_position(row, 1);
    screen.output_bytes(bytes, length);
  }
  set_text_position(kLastRow, 1);
  blank_line();
}

void ReceiveWindow::clear() {
  for (int16_t row = kFirstRow; row <= kLastRow; ++row) {
    set_text_position(row, 1);
    blank_line();
  }
  set_text_position(kFirstRow, 1);
  cursor_row_ = kFirstRow;
  cursor_column_ = 1;
  scroll_pending_ = 0;
}

}  // namespace quern
