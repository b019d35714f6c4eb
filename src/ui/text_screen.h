#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/glyph_bytes.h"
#include "ui/screen_geometry.h"

namespace quern {

struct ScreenCell {
  uint8_t ch;  // code page 437
  uint8_t fg;  // 0-15 or kTerminalDefault
  uint8_t bg;  // 0-7 or kTerminalDefault

  bool operator==(const ScreenCell&) const = default;
};

// What the 80x25 text screen shows, with its cursor and the colours in force. It touches no
// terminal: the console presents it in frames. Rows and columns count from 1.
class TextScreen {
 public:
  static constexpr uint32_t kAllRows = (1u << kScreenRows) - 1;

  TextScreen();

  void set_position(int16_t row, int16_t column) {  // clamped to the screen
    row_ = row < 1 ? 0 : (row > kScreenRows ? kScreenRows - 1 : row - 1);
    column_ = column < 1 ? 0 : (column > kScreenColumns ? kScreenColumns - 1 : column - 1);
    wrap_pending_ = false;
  }
  void get_position(int16_t& row, int16_t& column) const;
  // Zero-terminated bytes at the cursor: LF to column 1 of the next row, CR to column 1 of
  // the same row, every other byte stored as its glyph. Going below row 25 scrolls up.
  void output_text(const char* text);
  // The same for bytes counted rather than zero-terminated; a zero byte among them is drawn.
  void output_bytes(const uint8_t* bytes, std::size_t count);
  // The same for one byte: the receive window draws the last byte of each piece this way.
  void output_byte(uint8_t byte) {
    if (wrap_pending_ || moves_cursor_only(byte)) {
      put(byte);
      return;
    }
    chars_[row_][column_] = byte;
    changed_rows_ |= 1u << row_;
    fg_cells_[row_][column_] = fg_;
    bg_cells_[row_][column_] = bg_;
    if (++column_ == kScreenColumns) leave_full_row();
  }
  // The glyphs of the bytes in the cells from row and column on, in the colours in force, as
  // output_byte would store them; a zero, line feed or carriage return leaves its cell as it
  // is. The bytes must fit in the row, and the cursor stays where it is.
  void draw_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count);
  // Moves every cell of rows first + 1 to last up one row, exactly as it is, and blanks row
  // last in the colours in force. The cursor stays where it is.
  void scroll_rows(int16_t first, int16_t last);
  // The same as draw_glyphs, but every byte is stored as its glyph, a zero, line feed or
  // carriage return too: for views that show each byte as what it is.
  void put_glyphs(int16_t row, int16_t column, const uint8_t* bytes, std::size_t count);
  uint8_t set_text_colour(uint8_t colour);        // gives the previous one
  uint8_t set_background_colour(uint8_t colour);  // modulo 8; gives the previous one
  void clear();                                   // blank in the colours in force, cursor 1,1
  int16_t show_cursor(int16_t on);                // gives the previous state

  ScreenCell cell(int16_t row, int16_t column) const;  // clamped like set_position
  // The same by 0-based indices, unchecked, for the frame renderer's pass over every cell.
  ScreenCell cell_at(int row, int column) const {
    return ScreenCell{chars_[row][column], fg_cells_[row][column], bg_cells_[row][column]};
  }
  std::string_view row_text(int16_t row) const;  // the 80 bytes of the row
  int16_t cursor_row() const { return static_cast<int16_t>(row_ + 1); }
  int16_t cursor_column() const { return static_cast<int16_t>(column_ + 1); }
  bool cursor_visible() const { return cursor_visible_; }
  uint8_t text_colour() const { return fg_; }
  uint8_t background_colour() const { return bg_; }
  // Counts the clears made in the terminal's own colours; each one lets a frame clear the
  // whole terminal instead of drawing blanks.
  uint32_t default_clears() const { return default_clears_; }
  // The rows whose cells may have changed since the last call (bit 0 for row 1), so that a
  // frame need look at those only: after a wait, the others may have left the caches.
  uint32_t take_changed_rows() {
    const uint32_t rows = changed_rows_;
    changed_rows_ = 0;
    return rows;
  }

 private:
  void put(uint8_t byte);
  void leave_full_row();
  void next_row();
  void scroll_up() { scroll_rows(1, kScreenRows); }
  void blank_row(int row);

  uint8_t chars_[kScreenRows][kScreenColumns];
  uint8_t fg_cells_[kScreenRows][kScreenColumns];
  uint8_t bg_cells_[kScreenRows][kScreenColumns];
  // 0-based; column_ stays on column 80 of row 25 while the wrap waits for the next byte,
  // so a text that just fills the bottom row does not scroll the screen.
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  uint8_t fg_ = kTerminalDefault;
  uint8_t bg_ = kTerminalDefault;
  bool cursor_visible_ = true;
  uint32_t default_clears_ = 0;
  uint32_t changed_rows_ = kAllRows;
};

}  // namespace quern
