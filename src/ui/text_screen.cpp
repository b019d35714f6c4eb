/*
 * Keeps a grid of character cells, a 0-based cursor and two current colours, and turns code page
 * 437 bytes into cells. Text enters at the cursor one byte at a time or in runs; both paths end in
 * the same step when a row fills. Above the last row that step wraps at once, but on the last row
 * it only notes a pending wrap, which the next byte or character carries out by scrolling.
 * Positions passed in and out count from 1, and are converted where they meet the grid.
 */
#include "ui/text_screen.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "ui/cp437.h"
#include "ui/glyph_bytes.h"

namespace quern {

namespace {

// Turns a 1-based position into a 0-based index: with size 80, 0 gives 0 and 200 gives 79. The
// size must be at least 1, since std::clamp needs ordered bounds.
int clamp_index(int16_t value, int16_t size) {
  return std::clamp(static_cast<int>(value), 1, static_cast<int>(size)) - 1;
}

// How many of the bytes, at most room, come before the first line feed or carriage return.
// Sixteen at a time where the processor can compare them so.
std::size_t glyph_run(const uint8_t* bytes, std::size_t room) {
  std::size_t run = 0;
#if defined(__SSE2__)
  // Only whole blocks within room are loaded, so nothing past it is read; the byte loop below
  // takes the rest.
  for (; run + 16 <= room; run += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
    const int movers = _mm_movemask_epi8(cursor_mover_lanes(chunk));
    // Bit i stands for byte i of the block, so the lowest set bit is the first mover: bit 3 in the
    // second block gives 16 + 3 = 19. The zero test must come first, as __builtin_ctz(0) is
    // undefined.
    if (movers != 0) return run + static_cast<std::size_t>(__builtin_ctz(movers));
  }
#endif
  while (run < room && !moves_cursor_only(bytes[run])) ++run;
  return run;
}

}  // namespace

TextScreen::TextScreen(int rows, int columns) : grid_(rows, columns) {}

void TextScreen::resize(int rows, int columns) {
  grid_.resize(rows, columns, blank());
  // The grid already has its new size here; the inner max keeps the index at 0 if it has no rows.
  row_ = std::min(row_, std::max(grid_.rows() - 1, 0));
  column_ = std::min(column_, std::max(grid_.columns() - 1, 0));
  wrap_pending_ = false;
}

void TextScreen::get_position(int16_t& row, int16_t& column) const {
  row = cursor_row();
  column = cursor_column();
}

void TextScreen::output_text(const char* text) {
  output_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void TextScreen::output_byte(uint8_t byte) {
  // put() calls back here for a glyph, but only after clearing the pending wrap, so the two
  // functions do not recurse further.
  if (wrap_pending_ || moves_cursor_only(byte)) {
    put(byte);
    return;
  }
  output_character(cp437_code_point(byte));
}

void TextScreen::output_character(char32_t c) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    scroll_up();
    column_ = 0;
  }
  grid_.row_to_change(row_)[column_] = ScreenCell{c, fg_, bg_, 0, 0};
  if (++column_ == columns()) leave_full_row();
}

// Runs of glyphs are stored a row piece at a time.
void TextScreen::output_bytes(const uint8_t* bytes, std::size_t count) {
  const uint8_t* const end = bytes + count;
  while (bytes != end) {
    // A pending wrap must be settled before room is worked out, because column_ still points at
    // the occupied last cell. Past this test the first byte is a glyph and the row has space, so
    // each run is at least 1 and the loop advances.
    if (wrap_pending_ || moves_cursor_only(*bytes) || end - bytes == 1) {
      output_byte(*bytes++);
      continue;
    }
    // Up to the next line feed or carriage return, as far as the row goes.
    const std::size_t room = std::min(static_cast<std::size_t>(end - bytes),
                                      static_cast<std::size_t>(columns() - column_));
    // With 80 columns and column_ at 70, 100 glyphs go in as runs of 10, 80 and 10.
    const std::size_t run = glyph_run(bytes, room);
    put_glyphs(static_cast<int16_t>(row_ + 1), static_cast<int16_t>(column_ + 1), bytes, run);
    bytes += run;
    column_ += static_cast<int>(run);
    if (column_ == columns()) leave_full_row();
  }
}

void TextScreen::draw_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count) {
  ScreenCell* const cells = grid_.row_to_change(row - 1) + (column - 1);
  const uint8_t fg = fg_;
  const uint8_t bg = bg_;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    // A skipped byte still uses up its column: 'A', 0, 'B' from column 5 change columns 5 and 7
    // only.
    if (draws_no_glyph(byte)) continue;
    cells[i] = ScreenCell{cp437_code_point(byte), fg, bg, 0, 0};
  }
}

void TextScreen::put_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count) {
  ScreenCell* const cells = grid_.row_to_change(row - 1) + (column - 1);
  const uint8_t fg = fg_;
  const uint8_t bg = bg_;
  for (std::size_t i = 0; i < count; ++i)
    cells[i] = ScreenCell{cp437_code_point(bytes[i]), fg, bg, 0, 0};
}

void TextScreen::put_cells(int16_t row, int16_t column, const ScreenCell* cells,
                           std::size_t count) {
  if (row < 1 || row > rows() || column < 1 || column > columns()) return;
  // From column 78 of 80, at most 3 cells are copied.
  count = std::min(count, static_cast<std::size_t>(columns() - column + 1));
  std::copy_n(cells, count, grid_.row_to_change(row - 1) + (column - 1));
}

void TextScreen::put(uint8_t byte) {
  // The wrap comes before the byte's own effect, so a line feed after a full bottom row scrolls
  // twice, just as one after any other full row lands two rows below it.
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

// Called with column_ equal to columns(), which is no valid index; both branches bring it back
// into the row.
void TextScreen::leave_full_row() {
  if (row_ + 1 < rows()) {
    column_ = 0;
    ++row_;
  } else {
    column_ = columns() - 1;
    wrap_pending_ = true;
  }
}

void TextScreen::next_row() {
  if (row_ + 1 < rows()) {
    ++row_;
  } else {
    scroll_up();
  }
}

void TextScreen::scroll_rows(int16_t first, int16_t last) {
  grid_.scroll_up(first - 1, last - 1, 1, blank());
}

uint8_t TextScreen::set_text_colour(uint8_t colour) {
  const uint8_t previous = fg_;
  // The terminal's own colour is tested before masking, which would turn it into an ordinary one;
  // 20 becomes 4.
  fg_ = colour == kTerminalDefault ? colour : static_cast<uint8_t>(colour & 0x0F);
  return previous;
}

uint8_t TextScreen::set_background_colour(uint8_t colour) {
  const uint8_t previous = bg_;
  bg_ = colour == kTerminalDefault ? colour : static_cast<uint8_t>(colour % 8);
  return previous;
}

void TextScreen::clear() {
  grid_.fill_all(blank());
  row_ = 0;
  column_ = 0;
  wrap_pending_ = false;
  // One colour other than the terminal's own is enough for the clear not to count.
  if (fg_ == kTerminalDefault && bg_ == kTerminalDefault) ++default_clears_;
}

int16_t TextScreen::show_cursor(int16_t on) {
  const int16_t previous = cursor_visible_ ? 1 : 0;
  cursor_visible_ = on != 0;
  return previous;
}

ScreenCell TextScreen::cell(int16_t row, int16_t column) const {
  return cell_at(clamp_index(row, rows()), clamp_index(column, columns()));
}

std::string TextScreen::row_text(int16_t row) const {
  const ScreenCell* const cells = grid_.row(clamp_index(row, rows()));
  std::string text(static_cast<std::size_t>(columns()), ' ');
  for (int c = 0; c < columns(); ++c) text[c] = static_cast<char>(cp437_byte(cells[c].ch));
  return text;
}

std::string TextScreen::row_utf8(int16_t row) const {
  const ScreenCell* const cells = grid_.row(clamp_index(row, rows()));
  std::string text;
  for (int c = 0; c < columns(); ++c) {
    // The right half of a wide character adds nothing, so the text can hold fewer characters than
    // the row has columns.
    if (cells[c].ch != kWideTail) append_utf8(cells[c].ch, text);
  }
  return text;
}

}  // namespace quern
