#include "ui/text_screen.h"

#include <algorithm>
#include <cstring>

#include "ui/glyph_bytes.h"

namespace quern {

namespace {

int clamp_index(int16_t value, int16_t size) {
  return std::clamp(static_cast<int>(value), 1, static_cast<int>(size)) - 1;
}

}  // namespace

TextScreen::TextScreen() {
  for (int row = 0; row < kScreenRows; ++row) blank_row(row);
}

void TextScreen::get_position(int16_t& row, int16_t& column) const {
  row = cursor_row();
  column = cursor_column();
}

namespace {

// How many of the bytes, at most room, come before the first line feed or carriage return.
// Sixteen at a time where the processor can compare them so.
std::size_t glyph_run(const uint8_t* bytes, std::size_t room) {
  std::size_t run = 0;
#if defined(__SSE2__)
  for (; run + 16 <= room; run += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
    const int movers = _mm_movemask_epi8(cursor_mover_lanes(chunk));
    if (movers != 0) return run + static_cast<std::size_t>(__builtin_ctz(movers));
  }
#endif
  while (run < room && !moves_cursor_only(bytes[run])) ++run;
  return run;
}

}  // namespace

void TextScreen::output_text(const char* text) {
  output_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// Runs of glyphs are stored a row piece at a time: the receive window blanks its last row
// this way for every 80 bytes received.
void TextScreen::output_bytes(const uint8_t* bytes, std::size_t count) {
  const uint8_t* const end = bytes + count;
  while (bytes != end) {
    if (wrap_pending_ || moves_cursor_only(*bytes) || end - bytes == 1) {
      output_byte(*bytes++);
      continue;
    }
    // Up to the next line feed or carriage return, as far as the row goes.
    const std::size_t room = std::min(static_cast<std::size_t>(end - bytes),
                                      static_cast<std::size_t>(kScreenColumns - column_));
    const std::size_t run = glyph_run(bytes, room);
    std::memcpy(&chars_[row_][column_], bytes, run);
    changed_rows_ |= 1u << row_;
    std::memset(&fg_cells_[row_][column_], fg_, run);
    std::memset(&bg_cells_[row_][column_], bg_, run);
    bytes += run;
    column_ += static_cast<int>(run);
    if (column_ == kScreenColumns) leave_full_row();
  }
}

void TextScreen::draw_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count) {
  uint8_t* const chars = &chars_[row - 1][column - 1];
  uint8_t* const fg = &fg_cells_[row - 1][column - 1];
  uint8_t* const bg = &bg_cells_[row - 1][column - 1];
  changed_rows_ |= 1u << (row - 1);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen cells at a time, each kept or replaced by a mask of the glyph bytes: the scroll
  // of the receive window draws its rows this way.
  const __m128i text = _mm_set1_epi8(static_cast<char>(fg_));
  const __m128i background = _mm_set1_epi8(static_cast<char>(bg_));
  auto blend = [](uint8_t* cells, __m128i glyphs, __m128i kept) {
    auto* const at = reinterpret_cast<__m128i*>(cells);
    const __m128i old = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(kept, old), _mm_andnot_si128(kept, glyphs)));
  };
  auto draw_sixteen = [&](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i kept = no_glyph_lanes(chunk);
    if (_mm_movemask_epi8(kept) == 0) {
      // Glyphs only, the common case: the cells are not read, so the overlapping last
      // sixteen never wait for the stores just made.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + at), chunk);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fg + at), text);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bg + at), background);
      return;
    }
    blend(chars + at, chunk, kept);
    blend(fg + at, text, kept);
    blend(bg + at, background, kept);
  };
  if (count >= 16) {
    for (; i + 16 <= count; i += 16) draw_sixteen(i);
    // The last sixteen again, overlapping: drawing a cell twice from its byte changes nothing.
    if (i < count) draw_sixteen(count - 16);
    return;
  }
#endif
  const uint8_t text_colour = fg_;
  const uint8_t background_colour = bg_;
  for (; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (draws_no_glyph(byte)) continue;
    chars[i] = byte;
    fg[i] = text_colour;
    bg[i] = background_colour;
  }
}

void TextScreen::put_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count) {
  std::memcpy(&chars_[row - 1][column - 1], bytes, count);
  std::memset(&fg_cells_[row - 1][column - 1], fg_, count);
  std::memset(&bg_cells_[row - 1][column - 1], bg_, count);
  changed_rows_ |= 1u << (row - 1);
}

void TextScreen::put(uint8_t byte) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    scroll_up();
    column_ = 0;
  }
  switch (byte) {
    case '\n':
      column_ = 0;
      next_row();
      return;
    case '\r':
      column_ = 0;
      return;
    default:
      output_byte(byte);
  }
}

void TextScreen::leave_full_row() {
  if (row_ + 1 < kScreenRows) {
    column_ = 0;
    ++row_;
  } else {
    column_ = kScreenColumns - 1;
    wrap_pending_ = true;
  }
}

void TextScreen::next_row() {
  if (row_ + 1 < kScreenRows) {
    ++row_;
  } else {
    scroll_up();
  }
}

void TextScreen::scroll_rows(int16_t first, int16_t last) {
  const int top = first - 1;
  const int bottom = last - 1;
  const auto kept = static_cast<std::size_t>(bottom - top);
  std::memmove(chars_[top], chars_[top + 1], kept * sizeof chars_[0]);
  std::memmove(fg_cells_[top], fg_cells_[top + 1], kept * sizeof fg_cells_[0]);
  std::memmove(bg_cells_[top], bg_cells_[top + 1], kept * sizeof bg_cells_[0]);
  changed_rows_ |= ((1u << (bottom + 1)) - 1) & ~((1u << top) - 1);
  blank_row(bottom);
}

void TextScreen::blank_row(int row) {
  std::memset(chars_[row], ' ', sizeof chars_[row]);
  std::memset(fg_cells_[row], fg_, sizeof fg_cells_[row]);
  std::memset(bg_cells_[row], bg_, sizeof bg_cells_[row]);
  changed_rows_ |= 1u << row;
}

uint8_t TextScreen::set_text_colour(uint8_t colour) {
  const uint8_t previous = fg_;
  fg_ = colour == kTerminalDefault ? colour : static_cast<uint8_t>(colour & 0x0F);
  return previous;
}

uint8_t TextScreen::set_background_colour(uint8_t colour) {
  const uint8_t previous = bg_;
  bg_ = colour == kTerminalDefault ? colour : static_cast<uint8_t>(colour % 8);
  return previous;
}

void TextScreen::clear() {
  for (int row = 0; row < kScreenRows; ++row) blank_row(row);
  row_ = 0;
  column_ = 0;
  wrap_pending_ = false;
  if (fg_ == kTerminalDefault && bg_ == kTerminalDefault) ++default_clears_;
}

int16_t TextScreen::show_cursor(int16_t on) {
  const int16_t previous = cursor_visible_ ? 1 : 0;
  cursor_visible_ = on != 0;
  return previous;
}

ScreenCell TextScreen::cell(int16_t row, int16_t column) const {
  return cell_at(clamp_index(row, kScreenRows), clamp_index(column, kScreenColumns));
}

std::string_view TextScreen::row_text(int16_t row) const {
  return std::string_view(reinterpret_cast<const char*>(chars_[clamp_index(row, kScreenRows)]),
                          kScreenColumns);
}

}  // namespace quern
