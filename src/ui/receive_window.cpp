#include "ui/receive_window.h"

#include <algorithm>
#include <cstring>

#include "ui/console.h"
#include "ui/glyph_bytes.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {

namespace {

// Where a row holds the bytes that end or break a text: bit i for byte i. Sixteen bytes at a
// time where the processor can compare them so, since a scroll looks at every row.
struct RowBreaks {
  uint64_t bits[2] = {0, 0};  // bytes 0-63, 64-79

  explicit RowBreaks(const uint8_t* bytes) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= ReceiveWindow::kWidth; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const __m128i found = no_glyph_lanes(chunk);
      bits[i / 64] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(found))} << (i % 64);
    }
#endif
    for (; i < ReceiveWindow::kWidth; ++i) {
      if (draws_no_glyph(bytes[i])) {
        bits[i / 64] |= uint64_t{1} << (i % 64);
      }
    }
  }

  // Takes the first break left, or gives the row's width when there is none.
  int take_first() {
    for (int word = 0; word < 2; ++word) {
      if (bits[word] != 0) {
        const int at = word * 64 + __builtin_ctzll(bits[word]);
        bits[word] &= bits[word] - 1;
        return at;
      }
    }
    return ReceiveWindow::kWidth;
  }
};

}  // namespace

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

void ReceiveWindow::scroll_up(TextScreen& screen) {
  std::memmove(shadow_[0], shadow_[1], (kRows - 1) * kWidth);
  std::memset(shadow_[kRows - 1], 0, kWidth);
  // Each row is redrawn as a text from its first column: it ends at its first zero byte, a
  // line feed carries it on at the next row, a carriage return back to the first column.
  // The text is cut at the line feed that would leave the window: received data must never
  // write over the rule and key lines below it, nor scroll the whole screen.
  //
  // Every piece of those texts starts in a row's first column, so each cell ends up showing
  // the last piece long enough to reach it. The pieces are therefore painted from the last
  // to the first, each only past the columns that later pieces cover, and no cell is
  // written twice. The last row is blanked afterwards, so nothing is painted there.
  struct Piece {
    int16_t row;
    int16_t length;
    const uint8_t* bytes;
  };
  int16_t covered[kRows] = {};
  covered[kRows - 1] = kWidth;
  for (int16_t r = kRows - 2; r >= 0; --r) {
    const uint8_t* const text = shadow_[r];
    RowBreaks breaks(text);
    Piece pieces[kWidth / 2 + 1];
    int count = 0;
    int16_t row = r;
    for (int start = 0;;) {
      const int end = breaks.take_first();
      if (end > start) {
        pieces[count++] = Piece{row, static_cast<int16_t>(end - start), text + start};
      }
      if (end == kWidth || text[end] == 0) break;
      if (text[end] == '\n') {
        if (row == kRows - 1) break;
        ++row;
      }
      start = end + 1;
    }
    while (count > 0) {
      const Piece& piece = pieces[--count];
      int16_t& done = covered[piece.row];
      if (piece.length <= done) continue;
      screen.draw_glyphs(static_cast<int16_t>(kFirstRow + piece.row),
                         static_cast<int16_t>(done + 1), piece.bytes + done,
                         static_cast<std::size_t>(piece.length - done));
      done = piece.length;
    }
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
