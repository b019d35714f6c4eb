#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "ui/cell_grid.h"
#include "ui/ecma48_parser.h"
#include "ui/screen_cell.h"

namespace quern {

// What a line-ending control does, for devices that end their lines otherwise than a
// terminal expects.
enum class LineEnd : uint8_t {
  kReturn,   // back to the first column of the row
  kNewLine,  // a new row, at its first column
  kIgnore,
};

struct TextViewOptions {
  LineEnd cr = LineEnd::kReturn;  // kNewLine for devices that end lines with CR alone
  LineEnd lf = LineEnd::kNewLine;
  bool del_as_backspace = false;  // DEL moves left as BS does
};

// A window of rows and columns that shows what a device writes as a terminal would show it:
// UTF-8 characters (wide ones in two cells), colours and attributes, cursor movement, erasing,
// inserting and deleting, scroll regions and autowrap, DEC line drawing. LF, VT and FF start
// a new row at its first column, since many devices send LF alone.
//
// Nothing is answered and nothing leaves the window: queries (DSR, DA, DECRQSS), titles,
// clipboard writes, mode changes for the keyboard or the mouse, the alternate screen and
// every sequence it does not know are consumed and dropped.
//
// Its rows are a CellGrid, whose rows scroll by turning a table, so a line feed at the
// bottom costs one row whatever the size, and runs of printable ASCII go into the cells in
// one loop.
class TextView {
 public:
  TextView(int rows, int columns, TextViewOptions options = {});
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  // The device's bytes, in pieces of any size.
  void feed(const uint8_t* bytes, std::size_t count);
  // Blanks the window and puts the cursor at its top left, with colours and attributes
  // reset; the device's modes stay as they are, and no row goes to the sink.
  void clear();
  // A new size, as a terminal takes one: what the window showed stays, cut at the new width,
  // and when rows go, those above the cursor's row leave at the top (to the sink) so that the
  // cursor's row stays in view; new rows come in blank at the bottom. The scroll region is
  // the whole window again.
  void resize(int rows, int columns);
  void set_options(const TextViewOptions& options) { options_ = options; }
  // Rows that scroll out of the top while the scroll region is the whole window (line feeds,
  // SU, DL in the top row, a resize) go to sink, oldest first; nullptr: nowhere. A screen
  // erased whole sends none.
  void set_row_sink(RowSink* sink) { grid_.set_row_sink(sink); }

  const CellGrid& grid() const { return grid_; }
  CellGrid& grid() { return grid_; }
  // The rows changed since the last call.
  RowSet take_changed_rows() { return grid_.take_changed(); }
  int rows() const { return grid_.rows(); }
  int columns() const { return grid_.columns(); }
  // Counted from 0. A character that fills the row leaves the cursor on it (a wide one's
  // left half) until the next character wraps.
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  friend class Ecma48Parser<TextView>;

  // What an ASCII byte shows in each character set a device can designate.
  enum class Charset : uint8_t { kAscii, kDecGraphics, kUnitedKingdom };

  struct Charsets {
    Charset g[4] = {};
    uint8_t shifted = 0;       // which of g is in use (SO, SI, LS2, LS3)
    uint8_t single_shift = 0;  // g for the next character only (SS2, SS3), or 0
  };

  // What DECSC keeps and DECRC brings back; a wrap that was pending is not, so a character
  // written after DECRC in the last column overwrites it.
  struct SavedCursor {
    int row = 0;
    int column = 0;
    bool origin = false;
    ScreenCell pen;
    Charsets charsets;
  };

  // The parser's handler.
  void text(const uint8_t* ascii, std::size_t count);
  void character(char32_t c);
  void control(uint8_t byte);
  void escape(const Ecma48Sequence& sequence);
  void control_sequence(const Ecma48Sequence& sequence);

  // Characters.
  void put_ascii_run(const uint8_t* ascii, std::size_t count);
  void put(char32_t c, int width);
  char32_t mapped(uint8_t ascii);
  void repeat_last(int count);

  // Line ends and cursor movement.
  void line_end(LineEnd action);
  void new_line();
  void index();
  void reverse_index();
  void move_to(int row, int column);
  void move_to_origin_row(int row);
  void move_rows(int count);
  void tab(int count);
  void back_tab(int count);
  void save_cursor();
  void restore_cursor();

  // Changing cells.
  ScreenCell blank() const;
  void erase(int row, int first, int last);
  void erase_display(int mode);
  void erase_line(int mode);
  void insert_cells(int count);
  void delete_cells(int count);
  void insert_lines(int count);
  void delete_lines(int count);
  void fill_with_e();

  // Modes and state.
  void set_modes(const Ecma48Sequence& sequence, bool on);
  void set_scroll_region(const Ecma48Sequence& sequence);
  void designate(uint8_t set, uint8_t final);
  void reset_tab_stops();
  void soft_reset();
  void reset();

  CellGrid grid_;
  Ecma48Parser<TextView> parser_{*this};
  TextViewOptions options_;

  int row_ = 0;
  int column_ = 0;
  bool pending_wrap_ = false;  // a character has filled the last column; the next one wraps
  ScreenCell pen_;             // colours and attributes for what is written; ch unused
  char32_t last_char_ = 0;     // for REP; 0 when nothing may be repeated
  int top_ = 0;                // the scroll region, both rows included
  int bottom_ = 0;
  bool autowrap_ = true;
  bool origin_ = false;  // cursor rows are counted from the scroll region's top
  bool insert_ = false;
  bool cursor_visible_ = true;
  Charsets charsets_;
  SavedCursor saved_;
  std::bitset<kMaxColumns> tab_stops_;
};

}  // namespace quern
