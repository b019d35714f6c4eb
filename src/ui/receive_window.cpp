#include "ui/receive_window.h"

#include <algorithm>
#include <cstring>

#include "ui/console.h"
#include "ui/screen_layout.h"

namespace quern {

ReceiveWindow& receive_window() {
  static ReceiveWindow window;
  return window;
}

ReceiveWindow::ReceiveWindow() {
  grid_.resize(kFixedRows, kWidth, kWindowBlank);
  shadow_.assign(static_cast<std::size_t>(kFixedRows) * kWidth, 0);
}

void ReceiveWindow::put_char(uint8_t byte) { put_chars(&byte, 1); }

// A row piece at a time: this runs for every byte received.
void ReceiveWindow::put_chars(const uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  while (count > 0) {
    if (scroll_pending_ != 0) {
      scroll_up();
      scroll_pending_ = 0;
    }
    const auto piece =
        static_cast<int16_t>(std::min<std::size_t>(count, kWidth - cursor_column_ + 1));
    std::memcpy(
        &shadow_[static_cast<std::size_t>(cursor_row_ - kFirstRow) * kWidth + (cursor_column_ - 1)],
        bytes, static_cast<std::size_t>(piece));
    // A zero, line feed or carriage return takes its cell and draws nothing there.
    draw_bytes(cursor_row_ - kFirstRow, cursor_column_ - 1, bytes, static_cast<std::size_t>(piece),
               kReceivedText, true);
    // The screen's cursor goes where drawing the piece's last byte as a text of its own
    // leaves it: after its cell, or, for a zero (an empty text), on it; a line feed goes on
    // to the next row's start, a carriage return to its own.
    const uint8_t last = bytes[piece - 1];
    screen_row_ = cursor_row_;
    screen_column_ = static_cast<int16_t>(cursor_column_ + piece - 1);
    if (last == '\n') {
      ++screen_row_;
      screen_column_ = 1;
    } else if (last == '\r') {
      screen_column_ = 1;
    } else if (last != 0) {
      ++screen_column_;
    }
    if (screen_column_ > kWidth) {
      screen_row_ = static_cast<int16_t>(screen_row_ + 1);
      screen_column_ = 1;
    }
    bytes += piece;
    count -= static_cast<std::size_t>(piece);

    cursor_column_ = static_cast<int16_t>(cursor_column_ + piece);
    if (cursor_column_ > kWidth) {
      cursor_column_ = 1;
      if (cursor_row_ >= last_row()) {
        scroll_pending_ = 1;
      } else {
        ++cursor_row_;
      }
    }
  }
  place_cursor();
  // The window leaves the screen's normal text colour in force, whatever it was before.
  set_text_colour(kNormalText);
}

void ReceiveWindow::place_cursor() const {
  // The last cell of the screen keeps the cursor, as the screen's own wrap does.
  const ScreenGeometry& geometry = screen_geometry();
  if (screen_row_ > geometry.rows) {
    set_text_position(geometry.rows, kWidth);
  } else {
    set_text_position(screen_row_, screen_column_);
  }
}

// A teletype's paper moves up: every cell keeps what it showed, so a zero, CR or LF stays the
// blank cell it was drawn as and nothing of one row spills into another.
void ReceiveWindow::scroll_up() {
  std::memmove(shadow_.data(), shadow_.data() + kWidth, shadow_.size() - kWidth);
  std::memset(shadow_.data() + shadow_.size() - kWidth, 0, kWidth);
  grid_.scroll_up(0, grid_.rows() - 1, 1, kScrolledBlank);
}

void ReceiveWindow::clear() {
  grid_.fill_all(kWindowBlank);
  cursor_row_ = kFirstRow;
  cursor_column_ = 1;
  scroll_pending_ = 0;
  screen_row_ = kFirstRow;
  screen_column_ = 1;
  set_text_position(kFirstRow, 1);
}

void ReceiveWindow::resize(int rows, int) {
  const int moved = fit_grid(rows, kWidth, cursor_row_ - kFirstRow);
  std::vector<uint8_t> shadow(static_cast<std::size_t>(rows) * kWidth, 0);
  const std::size_t kept =
      std::min(shadow.size(), shadow_.size() - static_cast<std::size_t>(moved) * kWidth);
  std::copy_n(shadow_.begin() + static_cast<std::ptrdiff_t>(moved) * kWidth, kept, shadow.begin());
  shadow_ = std::move(shadow);
  cursor_row_ = static_cast<int16_t>(cursor_row_ - moved);
  screen_row_ = static_cast<int16_t>(std::max<int>(kFirstRow, screen_row_ - moved));
  // A full window that grows has room below for the next byte.
  if (scroll_pending_ != 0 && cursor_row_ < last_row()) {
    scroll_pending_ = 0;
    ++cursor_row_;
  }
}

}  // namespace quern
