#include "ui/text_view.h"

#include <algorithm>

#include "ui/char_width.h"

// The characters, line ends, cursor movement and changes of cells; text_view_sequences.cpp
// has what the escape and control sequences ask for.
namespace quern {
namespace {

constexpr int kTabWidth = 8;

// What ESC ( 0 draws for the bytes 0x60-0x7E: line drawing and a few symbols.
constexpr char32_t kDecGraphics[] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

}  // namespace

TextView::TextView(int rows, int columns, TextViewOptions options) : options_(options) {
  resize(rows, columns);
}

// Here, where the parser's calls of the handler can be inlined.
void TextView::feed(const uint8_t* bytes, std::size_t count) { parser_.feed(bytes, count); }

void TextView::clear() {
  pen_ = ScreenCell{};
  grid_.fill_all(blank());
  row_ = 0;
  column_ = 0;
  pending_wrap_ = false;
}

void TextView::resize(int rows, int columns) {
  rows = std::clamp(rows, 1, kMaxRows);
  columns = std::clamp(columns, 1, kMaxColumns);
  const int old_columns = grid_.columns();
  if (row_ >= rows) {
    const int gone = row_ - rows + 1;
    grid_.scroll_up(0, grid_.rows() - 1, gone, blank());
    row_ -= gone;
  }
  grid_.resize(rows, columns, ScreenCell{});
  if (columns < old_columns) {
    // A wide character whose right half was cut off.
    for (int r = 0; r < rows; ++r) {
      ScreenCell& last = grid_.row(r)[columns - 1];
      if (is_wide_head(last)) blank_half(last);
    }
  }
  for (int c = old_columns; c < columns; ++c) tab_stops_[c] = c % kTabWidth == 0;
  column_ = std::min(column_, columns - 1);
  pending_wrap_ = false;
  top_ = 0;
  bottom_ = rows - 1;
  saved_.row = std::min(saved_.row, rows - 1);
  saved_.column = std::min(saved_.column, columns - 1);
}

// The parser's text: runs of printable ASCII.
void TextView::text(const uint8_t* ascii, std::size_t count) {
  if (charsets_.g[charsets_.shifted] == Charset::kAscii && charsets_.single_shift == 0 &&
      !insert_) {
    put_ascii_run(ascii, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) put(mapped(ascii[i]), 1);
}

void TextView::character(char32_t c) {
  // C1 controls written as UTF-8 are no characters to show.
  if (c < 0xA0) return;
  const int width = char_width(c);
  // A combining mark would join the character before it, which a cell holds no room for.
  if (width == 0) return;
  // A single shift is for the next character only; one past ASCII takes nothing from it.
  charsets_.single_shift = 0;
  put(c, width);
}

char32_t TextView::mapped(uint8_t ascii) {
  Charset set = charsets_.g[charsets_.shifted];
  if (charsets_.single_shift != 0) {
    set = charsets_.g[charsets_.single_shift];
    charsets_.single_shift = 0;
  }
  if (set == Charset::kDecGraphics && ascii >= 0x60) return kDecGraphics[ascii - 0x60];
  if (set == Charset::kUnitedKingdom && ascii == '#') return 0x00A3;
  return ascii;
}

// The common case, so the loop only stores cells: one row's worth at a time, in the pen's
// colours.
void TextView::put_ascii_run(const uint8_t* ascii, std::size_t count) {
  const int columns = grid_.columns();
  last_char_ = ascii[count - 1];
  while (count > 0) {
    if (pending_wrap_) new_line();
    const int n = static_cast<int>(std::min<std::size_t>(count, columns - column_));
    grid_.mend_wide_edges(row_, column_, column_ + n - 1);
    ScreenCell* cells = grid_.row_to_change(row_) + column_;
    ScreenCell cell = pen_;
    for (int i = 0; i < n; ++i) {
      cell.ch = ascii[i];
      cells[i] = cell;
    }
    ascii += n;
    count -= static_cast<std::size_t>(n);
    column_ += n;
    if (column_ == columns) {
      column_ = columns - 1;
      if (autowrap_) {
        pending_wrap_ = true;
      } else if (count > 0) {
        // Without autowrap each further character overwrites the last column.
        cells[n - 1].ch = ascii[count - 1];
        count = 0;
      }
    }
  }
}

void TextView::put(char32_t c, int width) {
  const int columns = grid_.columns();
  if (width > columns) return;
  if (pending_wrap_) new_line();
  if (column_ + width > columns) {
    // A wide character in the last column goes to the next row, or without autowrap into the
    // last two columns.
    if (autowrap_) {
      new_line();
    } else {
      column_ = columns - width;
    }
  }
  if (insert_) insert_cells(width);
  grid_.mend_wide_edges(row_, column_, column_ + width - 1);
  ScreenCell* cells = grid_.row_to_change(row_) + column_;
  cells[0] = pen_;
  cells[0].ch = c;
  if (width == 2) {
    cells[0].attributes |= kCellWide;
    cells[1] = pen_;
    cells[1].ch = kWideTail;
  }
  last_char_ = c;
  if (column_ + width == columns) {
    // The cursor stays on the character that filled the row, a wide one's left half too.
    pending_wrap_ = autowrap_;
  } else {
    column_ += width;
  }
}

void TextView::repeat_last(int count) {
  if (last_char_ == 0) return;
  const char32_t c = last_char_;
  const int width = c < 0x80 ? 1 : char_width(c);
  for (int i = 0; i < count; ++i) put(c, width);
}

void TextView::control(uint8_t byte) {
  switch (byte) {
    case '\b':
      pending_wrap_ = false;
      if (column_ > 0) --column_;
      return;
    case '\t':
      tab(1);
      return;
    case '\n':
      line_end(options_.lf);
      return;
    case '\v':
    case '\f':
      new_line();
      return;
    case '\r':
      line_end(options_.cr);
      return;
    case 0x0E:  // SO
      charsets_.shifted = 1;
      return;
    case 0x0F:  // SI
      charsets_.shifted = 0;
      return;
    case 0x7F:
      if (options_.del_as_backspace) control('\b');
      return;
    default:  // NUL, BEL, ENQ (which would ask for an answer) and the rest: nothing
      return;
  }
}

void TextView::line_end(LineEnd action) {
  switch (action) {
    case LineEnd::kReturn:
      column_ = 0;
      pending_wrap_ = false;
      return;
    case LineEnd::kNewLine:
      new_line();
      return;
    case LineEnd::kIgnore:
      return;
  }
}

void TextView::new_line() {
  column_ = 0;
  pending_wrap_ = false;
  index();
}

// A wrap pending stays when the text scrolls under the cursor, which has not moved.
void TextView::index() {
  if (row_ == bottom_) {
    grid_.scroll_up(top_, bottom_, 1, blank());
  } else if (row_ < grid_.rows() - 1) {
    move_to(row_ + 1, column_);
  }
}

void TextView::reverse_index() {
  if (row_ == top_) {
    grid_.scroll_down(top_, bottom_, 1, blank());
  } else if (row_ > 0) {
    move_to(row_ - 1, column_);
  }
}

void TextView::move_to(int row, int column) {
  row_ = std::clamp(row, 0, grid_.rows() - 1);
  column_ = std::clamp(column, 0, grid_.columns() - 1);
  pending_wrap_ = false;
}

// Rows as a device counts them: from the scroll region's top in origin mode, and kept inside
// it then.
void TextView::move_to_origin_row(int row) {
  if (origin_) {
    move_to(std::clamp(row + top_, top_, bottom_), column_);
  } else {
    move_to(row, column_);
  }
}

// Up (count < 0) or down, stopping at the scroll region's edges when the cursor is inside
// it, else at the screen's.
void TextView::move_rows(int count) {
  const bool inside = row_ >= top_ && row_ <= bottom_;
  const int first = inside ? top_ : 0;
  const int last = inside ? bottom_ : grid_.rows() - 1;
  move_to(std::clamp(row_ + count, first, last), column_);
}

// A tab in the last column leaves a wrap pending, as it moves nothing.
void TextView::tab(int count) {
  int column = column_;
  const int last = grid_.columns() - 1;
  while (count-- > 0 && column < last) {
    do {
      ++column;
    } while (column < last && !tab_stops_[column]);
  }
  if (column != column_) move_to(row_, column);
}

void TextView::back_tab(int count) {
  int column = column_;
  while (count-- > 0 && column > 0) {
    do {
      --column;
    } while (column > 0 && !tab_stops_[column]);
  }
  move_to(row_, column);
}

void TextView::save_cursor() { saved_ = SavedCursor{row_, column_, origin_, pen_, charsets_}; }

// In origin mode the cursor stays inside the scroll region, which may have changed since. A
// wrap pending stays if the cursor does not move.
void TextView::restore_cursor() {
  origin_ = saved_.origin;
  const int row = origin_ ? std::clamp(saved_.row, top_, bottom_) : saved_.row;
  if (row != row_ || saved_.column != column_) move_to(row, saved_.column);
  pen_ = saved_.pen;
  charsets_ = saved_.charsets;
}

// Erased and new cells take the pen's colours and attributes, as libvterm's and the Linux
// console's do.
ScreenCell TextView::blank() const {
  ScreenCell cell = pen_;
  cell.ch = ' ';
  return cell;
}

// Cells first to last of the row are to be overwritten: a wide character of which they take
// only one half leaves its other half blank.
void TextView::erase(int row, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, grid_.columns() - 1);
  if (first > last) return;
  grid_.mend_wide_edges(row, first, last);
  grid_.fill(row, first, last, blank());
}

void TextView::erase_display(int mode) {
  const int last_row = grid_.rows() - 1;
  const int last_column = grid_.columns() - 1;
  switch (mode) {
    case 0:
      erase(row_, column_, last_column);
      for (int r = row_ + 1; r <= last_row; ++r) erase(r, 0, last_column);
      return;
    case 1:
      for (int r = 0; r < row_; ++r) erase(r, 0, last_column);
      erase(row_, 0, column_);
      return;
    case 2:
      grid_.fill_all(blank());
      return;
    default:  // 3, the history, is not the device's to erase
      return;
  }
}

void TextView::erase_line(int mode) {
  const int last_column = grid_.columns() - 1;
  switch (mode) {
    case 0:
      erase(row_, column_, last_column);
      return;
    case 1:
      erase(row_, 0, column_);
      return;
    case 2:
      erase(row_, 0, last_column);
      return;
    default:
      return;
  }
}

void TextView::insert_cells(int count) {
  const int columns = grid_.columns();
  count = std::min(count, columns - column_);
  ScreenCell* cells = grid_.row_to_change(row_);
  // A wide character split by the insertion is blank in both halves.
  if (cells[column_].ch == kWideTail && column_ > 0) {
    blank_half(cells[column_ - 1]);
    blank_half(cells[column_]);
  }
  std::copy_backward(cells + column_, cells + columns - count, cells + columns);
  std::fill(cells + column_, cells + column_ + count, blank());
  if (is_wide_head(cells[columns - 1])) blank_half(cells[columns - 1]);
}

void TextView::delete_cells(int count) {
  const int columns = grid_.columns();
  count = std::min(count, columns - column_);
  grid_.mend_wide_edges(row_, column_, column_ + count - 1);
  ScreenCell* cells = grid_.row_to_change(row_);
  std::copy(cells + column_ + count, cells + columns, cells + column_);
  std::fill(cells + columns - count, cells + columns, blank());
}

// The cursor stays where it is, a wrap pending too.
void TextView::insert_lines(int count) {
  if (row_ < top_ || row_ > bottom_) return;
  grid_.scroll_down(row_, bottom_, count, blank());
}

void TextView::delete_lines(int count) {
  if (row_ < top_ || row_ > bottom_) return;
  grid_.scroll_up(row_, bottom_, count, blank());
}

void TextView::fill_with_e() {
  ScreenCell e;
  e.ch = 'E';
  grid_.fill_all(e);
}

void TextView::reset_tab_stops() {
  for (int c = 0; c < kMaxColumns; ++c) tab_stops_[c] = c % kTabWidth == 0;
}

}  // namespace quern
