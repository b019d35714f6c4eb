#include "ui/receive_window.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ui/console.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {

namespace {

constexpr uint8_t kReceivedText = 14;  // yellow
constexpr uint8_t kNormalText = 15;    // bright white

// The length of a row's text: up to its first zero byte, and short of the line feed that
// would carry it below the window's last row. Sixteen bytes at a time where the processor
// can compare them so, since a scroll measures fourteen rows.
std::size_t row_text_length(const uint8_t* bytes, int line_feeds_allowed) {
  std::size_t length = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i line_feed = _mm_set1_epi8('\n');
  for (; length + 16 <= ReceiveWindow::kWidth; length += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + length));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)) != 0) break;
    // Counted bit by bit: a chunk holds few line feeds, and a popcount instruction cannot be
    // assumed.
    int line_feeds = 0;
    for (auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, line_feed)));
         found != 0; found &= found - 1) {
      ++line_feeds;
    }
    if (line_feeds > line_feeds_allowed) break;
    line_feeds_allowed -= line_feeds;
  }
#endif
  for (; length < ReceiveWindow::kWidth; ++length) {
    if (bytes[length] == 0) break;
    if (bytes[length] == '\n' && line_feeds_allowed-- == 0) break;
  }
  return length;
}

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
  if (byte != 0) screen.output_byte(byte);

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
    screen.set_position(row, 1);
    screen.output_bytes(bytes, row_text_length(bytes, kLastRow - row));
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
