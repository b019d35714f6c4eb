#include "ui/receive_window.h"

#include <cstring>

#include "ui/console.h"
#include "ui/screen_layout.h"

namespace quern {

namespace {

constexpr uint8_t kReceivedText = 14;  // yellow
constexpr uint8_t kNormalText = 15;    // bright white

}  // namespace

ReceiveWindow receive_window;

void ReceiveWindow::put_char(uint8_t byte) {
  set_text_colour(kReceivedText);
  if (scroll_pending_ != 0) {
    scroll_up();
    scroll_pending_ = 0;
  }
  shadow_[cursor_row_ - kFirstRow][cursor_column_ - 1] = byte;
  set_text_position(cursor_row_, cursor_column_);
  const char text[2] = {static_cast<char>(byte), '\0'};
  output_text(text);

  if (++cursor_column_ > kWidth) {
    cursor_column_ = 1;
    if (cursor_row_ >= kLastRow) {
      scroll_pending_ = 1;
    } else {
      ++cursor_row_;
    }
  }
  set_text_colour(kNormalText);
}

void ReceiveWindow::scroll_up() {
  for (int16_t r = 0; r < kRows; ++r) {
    if (r + 1 < kRows) {
      std::memcpy(shadow_[r], shadow_[r + 1], kWidth);
    } else {
      std::memset(shadow_[r], 0, kWidth);
    }
    // A row is redrawn as a text, so its line feeds carry it down a row each. The text is
    // cut at the line feed that would leave the window: received data must never write
    // over the rule and key lines below it, nor scroll the whole screen.
    char text[kWidth + 1];
    int16_t row = static_cast<int16_t>(kFirstRow + r);
    int length = 0;
    for (; length < kWidth; ++length) {
      const uint8_t byte = shadow_[r][length];
      if (byte == 0 || (byte == '\n' && row++ == kLastRow)) break;
      text[length] = static_cast<char>(byte);
    }
    text[length] = '\0';
    set_text_position(static_cast<int16_t>(kFirstRow + r), 1);
    output_text(text);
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
