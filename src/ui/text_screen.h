#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/cell_grid.h"
#include "ui/glyph_bytes.h"
#include "ui/screen_cell.h"
#include "ui/screen_geometry.h"

namespace quern {

// What the text screen shows, with its cursor and the colours in force: 80x25 as the fixed
// screen has it, or the size of the whole terminal. It touches no terminal: the console
// presents it in frames. Rows and columns count from 1. The drawing operations take bytes
// of code page 437 and store the characters they show; views put whole cells.
class TextScreen {
 public:
  explicit TextScreen(int rows = kScreenRows, int columns = kScreenColumns);

  int16_t rows() const { return static_cast<int16_t>(grid_.rows()); }
  int16_t columns() const { return static_cast<int16_t>(grid_.columns()); }
  // A new size: what fits stays where it was, counted from the top left; new cells are
  // blank in the colours in force, and the cursor stays within the screen.
  void resize(int rows, int columns);

  void set_position(int16_t row, int16_t column) {  // clamped to the screen
    row_ = row < 1 ? 0 : (row > rows() ? rows() - 1 : row - 1);
    column_ = column < 1 ? 0 : (column > columns() ? columns() - 1 : column - 1);
    wrap_pending_ = false;
  }
  void get_position(int16_t& row, int16_t& column) const;
  // Zero-terminated bytes at the cursor: LF to column 1 of the next row, CR to column 1 of
  // the same row, every other byte stored as its glyph. Going below the last row scrolls up.
  void output_text(const char* text);
  // The same for bytes counted rather than zero-terminated; a zero byte among them is drawn.
  void output_bytes(const uint8_t* bytes, std::size_t count);
  // The same for one byte.
  void output_byte(uint8_t byte);
  // A character at the cursor, in the colours in force, the cursor moving on as after a byte.
  void output_character(char32_t c);
  // The glyphs of the bytes in the cells from row and column on, in the colours in force, as
  // output_byte would store them; a zero, line feed or carriage return leaves its cell as it
  // is. The bytes must fit in the row, and the cursor stays where it is.
  void draw_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count);
  // The same as draw_glyphs, but every byte is stored as its glyph, a zero, line feed or
  // carriage return too: for views that show each byte as what it is.
  void put_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count);
  // Cells as they are, from row and column on; what does not fit in the row is left out.
  void put_cells(int16_t row, int16_t column, const ScreenCell* cells, std::size_t count);
  // Moves every cell of rows first + 1 to last up one row, exactly as it is, and blanks row
  // last in the colours in force. The cursor stays where it is.
  void scroll_rows(int16_t first, int16_t last);
  uint8_t set_text_colour(uint8_t colour);        // gives the previous one
  uint8_t set_background_colour(uint8_t colour);  // modulo 8; gives the previous one
  void clear();                                   // blank in the colours in force, cursor 1,1
  int16_t show_cursor(int16_t on);                // gives the previous state

  ScreenCell cell(int16_t row, int16_t column) const;  // clamped like set_position
  // The same by 0-based indices, unchecked, for the frame renderer's pass over every cell.
  const ScreenCell& cell_at(int row, int column) const { return grid_.cell(row, column); }
  const ScreenCell* row_cells(int row) const { return grid_.row(row); }
  // The row's characters as code page 437 bytes, one a cell ('?' for a character that code
  // page has not), and in UTF-8 (a wide character once).
  std::string row_text(int16_t row) const;
  std::string row_utf8(int16_t row) const;
  int16_t cursor_row() const { return static_cast<int16_t>(row_ + 1); }
  int16_t cursor_column() const { return static_cast<int16_t>(column_ + 1); }
  bool cursor_visible() const { return cursor_visible_; }
  uint8_t text_colour() const { return fg_; }
  uint8_t background_colour() const { return bg_; }
  // Counts the clears made in the terminal's own colours; each one lets a frame clear the
  // whole terminal instead of drawing blanks.
  uint32_t default_clears() const { return default_clears_; }
  // The rows whose cells may have changed since the last call (0 for row 1), so that a frame
  // need look at those only: after a wait, the others may have left the caches.
  RowSet take_changed_rows() { return grid_.take_changed(); }

 private:
  ScreenCell blank() const { return ScreenCell{' ', fg_, bg_, 0, 0}; }
  void put(uint8_t byte);
  void leave_full_row();
  void next_row();
  void scroll_up() { scroll_rows(1, rows()); }

  CellGrid grid_;
  // 0-based; column_ stays on the last column of the last row while the wrap waits for the
  // next byte, so a text that just fills the bottom row does not scroll the screen.
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  uint8_t fg_ = kTerminalDefault;
  uint8_t bg_ = kTerminalDefault;
  bool cursor_visible_ = true;
  uint32_t default_clears_ = 0;
};

}  // namespace quern
