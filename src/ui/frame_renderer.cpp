#include "ui/frame_renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/decimal_text.h"
#include "base/utf8.h"
#include "ui/cp437.h"

namespace quern {

// The sequences go out as views of known length: appended as plain C strings, each would be
// measured by strlen first, and a lone byte's frame would touch one more page of the C
// library.
using namespace std::string_view_literals;

namespace {

// ECMA-48 colour numbers in PC palette order: black, blue, green, cyan, red, magenta,
// brown, light grey.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attributes that an SGR sets, with the number that sets each and the one that ends it.
struct AttributeCodes {
  uint8_t attribute;
  int on;
  int off;
};
constexpr AttributeCodes kAttributeCodes[] = {
    {kCellBold, 1, 22},  {kCellItalic, 3, 23},  {kCellUnderline, 4, 24},
    {kCellBlink, 5, 25}, {kCellReverse, 7, 27}, {kCellStrike, 9, 29},
};
constexpr uint8_t kRenditionAttributes =
    kCellBold | kCellItalic | kCellUnderline | kCellBlink | kCellReverse | kCellStrike;

TerminalSize usable(TerminalSize size, const TextScreen& screen) {
  if (size.rows <= 0 || size.columns <= 0) return TerminalSize{screen.rows(), screen.columns()};
  return size;
}

void append_number(int value, std::string& out) {
  char digits[20];
  out.append(digits, write_decimal(static_cast<uint64_t>(value), digits));
}

// Moving rows costs two moves and the deletion and insertion of lines, about this many bytes.
constexpr int kMoveCost = 16;
// Unchanged cells between two changes are written again rather than jumped over when there
// are at most this many: a move takes six bytes or more.
constexpr int kLongestRewrite = 4;

uint64_t mix(uint64_t hash, const ScreenCell& cell) {
  uint64_t value = 0;
  std::memcpy(&value, &cell, sizeof value);
  return (hash ^ value) * 0x100000001B3ull;
}

constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

uint64_t hash_cells(const ScreenCell* cells, int columns) {
  uint64_t hash = kHashStart;
  for (int c = 0; c < columns; ++c) hash = mix(hash, cells[c]);
  return hash;
}

// About the bytes that painting the row costs where it differs from what shown(column)
// gives: a glyph for each cell and a move for each run, short gaps written again.
template <typename Shown>
int paint_cost_over(const ScreenCell* cells, int columns, const Shown& shown) {
  constexpr int kMoveBytes = 7;
  int cost = 0;
  int last = -columns;  // the last column that differs
  for (int c = 0; c < columns; ++c) {
    if (cells[c] == shown(c)) continue;
    const int gap = c - last - 1;
    cost += gap <= kLongestRewrite ? gap + 1 : kMoveBytes + 1;
    last = c;
  }
  return cost;
}

int paint_cost(const ScreenCell* cells, int columns, const ScreenCell* shown) {
  return paint_cost_over(cells, columns, [shown](int c) { return shown[c]; });
}

int paint_cost(const ScreenCell* cells, int columns, const ScreenCell& fill) {
  return paint_cost_over(cells, columns, [&fill](int) { return fill; });
}

// Cell by cell rather than by memcmp: a row is a few hundred bytes, and a lone byte's frame
// then calls into one page fewer of the C library.
bool same_cells(const ScreenCell* a, const ScreenCell* b, int columns) {
  for (int c = 0; c < columns; ++c) {
    if (a[c] != b[c]) return false;
  }
  return true;
}

// A character no terminal takes as a control: cells hold none, but a terminal must never be
// driven by what a cell holds.
char32_t printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0xFFFD;
  return c;
}

// One column's worth of the cell: a wide character that cannot be drawn whole, and the
// right half of one whose left half is not drawn, show as blanks.
void append_narrow(const ScreenCell& cell, bool utf8, std::string& out) {
  if (cell.ch == kWideTail || (utf8 && (cell.attributes & kCellWide) != 0)) {
    out += ' ';
  } else if (utf8) {
    append_utf8(printable(cell.ch), out);
  } else {
    out += ascii_stand_in(printable(cell.ch));
  }
}

bool plain_ascii(const ScreenCell& cell) {
  return cell.ch >= 0x20 && cell.ch < 0x7F && (cell.attributes & kCellWide) == 0;
}

}  // namespace

FrameRenderer::Rendition FrameRenderer::rendition_of(const ScreenCell& cell) {
  return Rendition{cell.fg, cell.bg, static_cast<uint8_t>(cell.attributes & kRenditionAttributes)};
}

void FrameRenderer::render(const TextScreen& screen, TerminalSize size, bool utf8, bool bell,
                           std::string& out) {
  RowSet every_row;
  every_row.add_all();
  render(screen, size, utf8, bell, out, every_row);
}

void FrameRenderer::render(const TextScreen& screen, TerminalSize size, bool utf8, bool bell,
                           std::string& out, RowSet changed_rows) {
  size = usable(size, screen);
  if (size.rows != size_.rows || size.columns != size_.columns || utf8 != utf8_ ||
      screen.rows() != shown_rows_ || screen.columns() != shown_columns_) {
    valid_ = false;
  }
  const bool wiping = !valid_ || screen.default_clears() != clears_seen_;
  const int rows = std::min<int>(screen.rows(), size.rows);
  const int columns = std::min<int>(screen.columns(), size.columns);

  if (wiping) changed_rows.add_all();

  bool drawing = wiping;
  for (int r = changed_rows.next(0); r < rows && !drawing; r = changed_rows.next(r + 1)) {
    drawing = !same_cells(screen.row_cells(r), shown_row(r), columns);
  }
  // A cursor left visible would be seen jumping across the frame as it is drawn.
  if (drawing) set_cursor_shown(false, out);
  if (wiping) wipe(screen, size, utf8, out);
  // Rows can be moved only where the terminal shows them whole, and are looked for where
  // several rows changed, as a scroll changes them: a row that changed alone (a byte that came
  // alone) is painted at once, for at most a row's bytes.
  const int first_changed = changed_rows.next(0);
  const bool several_changed = first_changed < rows && changed_rows.next(first_changed + 1) < rows;
  if (drawing && !wiping && several_changed && columns == screen.columns()) {
    changed_rows |= move_rows(screen, rows, changed_rows, size.columns > screen.columns(), out);
  }

  for (int r = changed_rows.next(0); r < rows && drawing; r = changed_rows.next(r + 1)) {
    paint_row(screen, r, columns, size.columns, utf8, out);
  }

  move_to(std::min<int>(screen.cursor_row(), rows), std::min<int>(screen.cursor_column(), columns),
          out);
  set_cursor_shown(screen.cursor_visible(), out);
  if (bell) out += '\a';
}

void FrameRenderer::paint_row(const TextScreen& screen, int r, int columns, int terminal_columns,
                              bool utf8, std::string& out) {
  ScreenCell* const shown = shown_row(r);
  const ScreenCell* const cells = screen.row_cells(r);
  bool painted = false;
  for (int c = 0; c < columns; ++c) {
    const ScreenCell& cell = cells[c];
    // A wide character is drawn whole or not at all: its two cells go together.
    const bool pair = utf8 && (cell.attributes & kCellWide) != 0 && c + 1 < columns &&
                      cells[c + 1].ch == kWideTail;
    const int width = pair ? 2 : 1;
    if (cell == shown[c] && (!pair || cells[c + 1] == shown[c + 1])) {
      c += width - 1;
      continue;
    }
    // A short gap of unchanged cells in the rendition set is cheaper written again than
    // jumped over.
    if (row_ == r + 1 && column_ > 0 && column_ <= c && c + 1 - column_ <= kLongestRewrite) {
      bool cheap = true;
      for (int g = column_ - 1; g < c && cheap; ++g) {
        cheap = plain_ascii(shown[g]) &&
                Rendition{shown[g].fg, shown[g].bg, shown[g].attributes} == rendition_;
      }
      for (int g = column_ - 1; g < c && cheap; ++g) out += static_cast<char>(shown[g].ch);
      if (cheap) column_ = c + 1;
    }
    move_to(r + 1, c + 1, out);
    set_rendition(rendition_of(cell), out);
    if (pair) {
      append_utf8(printable(cell.ch), out);
      shown[c + 1] = cells[c + 1];
    } else {
      append_narrow(cell, utf8, out);
    }
    shown[c] = cell;
    column_ = c + width < terminal_columns ? c + width + 1 : 0;
    painted = true;
    c += width - 1;
    // The changed cells that follow as plain ASCII in the rendition now set need no move and
    // no SGR: they go out as one run, the common case of a new line of text.
    int end = c + 1;
    while (end < columns && column_ == end + 1 && cells[end] != shown[end] &&
           plain_ascii(cells[end]) && rendition_of(cells[end]) == rendition_) {
      column_ = end + 1 < terminal_columns ? end + 2 : 0;
      ++end;
    }
    if (end > c + 1) {
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(end - c - 1));
      for (int run = c + 1; run < end; ++run) {
        out[at + static_cast<std::size_t>(run - c - 1)] = static_cast<char>(cells[run].ch);
        shown[run] = cells[run];
      }
      c = end - 1;
    }
  }
  // What the row shows is no longer what its hash was made of.
  if (painted) hashes_known_.remove(r);
}

uint64_t FrameRenderer::shown_hash(int r) {
  if (!hashes_known_.contains(r)) {
    shown_hashes_[r] = hash_cells(shown_row(r), shown_columns_);
    hashes_known_.add(r);
  }
  return shown_hashes_[r];
}

// Finds the rows of the new frame that are shown rows moved up by the same distance, where
// that saves the most bytes, and has the terminal move them: deleting lines at the top of the
// block pulls everything below up, inserting as many at its bottom pushes the rows under the
// block back where they were. No scroll region is set, so none is left behind. Gives the rows
// the terminal blanked, which are still to paint.
RowSet FrameRenderer::move_rows(const TextScreen& screen, int rows, const RowSet& changed_rows,
                                bool wider, std::string& out) {
  const int columns = screen.columns();
  std::vector<uint64_t>& hashes = frame_hashes_;
  std::vector<int>& left = paint_left_;  // cells that differ; -1: not counted
  hashes.resize(static_cast<std::size_t>(rows));
  left.resize(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const bool row_changed = changed_rows.contains(r);
    hashes[r] = row_changed ? hash_cells(screen.row_cells(r), columns) : shown_hash(r);
    left[r] = row_changed ? -1 : 0;
  }
  const auto to_paint = [&](int r) {
    if (left[r] < 0) left[r] = paint_cost(screen.row_cells(r), columns, shown_row(r));
    return left[r];
  };
  const auto same = [&](int r, int from) {
    return hashes[r] == shown_hash(from) &&
           same_cells(screen.row_cells(r), shown_row(from), columns);
  };

  // A block of rows top to bottom, moved up by distance; its rows above exact_end come out
  // as the new frame has them.
  struct Move {
    int gain = 0;  // bytes saved
    int top = 0;
    int bottom = 0;
    int distance = 0;
    int exact_end = 0;
    ScreenCell fill{};
  };
  Move best;
  for (int distance = 1; distance < rows; ++distance) {
    for (int r = changed_rows.next(0); r + distance < rows;) {
      // A block starts at a row that changed: moving rows that stay as they are gains
      // nothing (the blank rows of a screen are alike).
      if (!same(r, r + distance)) {
        r = changed_rows.next(r + 1);
        continue;
      }
      Move move;
      move.top = r;
      move.distance = distance;
      int saved = 0;
      for (; r + distance < rows && same(r, r + distance); ++r) saved += to_paint(r);
      move.exact_end = r;
      // Rows below that are nearly the moved ones come along: the last row of a scrolling
      // window has grown since it was shown.
      for (; r + distance < rows; ++r) {
        const int moved = paint_cost(screen.row_cells(r), columns, shown_row(r + distance));
        if (moved >= to_paint(r)) break;
        saved += to_paint(r) - moved;
      }
      move.bottom = r - 1 + distance;
      // The blanked rows take the rendition set; outside the screen's columns they would
      // colour what is never drawn, so there they are the terminal's own.
      move.fill = ScreenCell{' ', rendition_.fg, rendition_.bg, 0, 0};
      const ScreenCell corner = screen.cell_at(move.bottom, columns - 1);
      if (wider) {
        move.fill = ScreenCell{};
      } else if (corner.ch == ' ') {
        move.fill = corner;
      }
      int extra = 0;
      for (int blanked = move.bottom - distance + 1; blanked <= move.bottom; ++blanked) {
        extra += paint_cost(screen.row_cells(blanked), columns, move.fill) - to_paint(blanked);
      }
      move.gain = saved - extra - kMoveCost;
      if (move.gain > best.gain) best = move;
      r = changed_rows.next(r);
    }
  }
  RowSet blanked;
  if (best.gain <= 0) return blanked;

  set_rendition(Rendition{best.fill.fg, best.fill.bg, best.fill.attributes}, out);
  const auto lines = [&out](int count, char final_byte) {
    out += "\033["sv;
    if (count > 1) append_number(count, out);
    out += final_byte;
  };
  move_to(best.top + 1, 1, out);
  lines(best.distance, 'M');
  move_to(best.bottom - best.distance + 2, 1, out);
  lines(best.distance, 'L');

  ScreenCell* const block = shown_row(best.top);
  const int kept = best.bottom - best.distance - best.top + 1;
  std::copy(block + static_cast<std::size_t>(best.distance) * columns,
            block + static_cast<std::size_t>(best.distance + kept) * columns, block);
  std::fill(block + static_cast<std::size_t>(kept) * columns,
            block + static_cast<std::size_t>(kept + best.distance) * columns, best.fill);
  for (int r = best.top; r <= best.bottom; ++r) {
    if (r < best.exact_end) {
      shown_hashes_[r] = hashes[r];  // the moved row is the new frame's row
      hashes_known_.add(r);
    } else {
      hashes_known_.remove(r);
      if (r >= best.top + kept) blanked.add(r);
    }
  }
  return blanked;
}

void FrameRenderer::wipe(const TextScreen& screen, TerminalSize size, bool utf8, std::string& out) {
  out += "\033[0m\033[H\033[2J"sv;
  rendition_ = Rendition{};
  row_ = 1;
  column_ = 1;
  shown_rows_ = screen.rows();
  shown_columns_ = screen.columns();
  shown_.assign(static_cast<std::size_t>(shown_rows_) * shown_columns_, ScreenCell{});
  shown_hashes_.assign(static_cast<std::size_t>(shown_rows_), 0);
  hashes_known_.clear();
  clears_seen_ = screen.default_clears();
  size_ = size;
  utf8_ = utf8;
  valid_ = true;
}

void FrameRenderer::release(std::string& out) {
  if (!valid_ || rendition_ != Rendition{}) {
    out += "\033[0m"sv;
    rendition_ = Rendition{};
  }
  if (!valid_) cursor_shown_ = -1;
  set_cursor_shown(true, out);
}

void FrameRenderer::move_to(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += "\033["sv;
  append_number(row, out);
  out += ';';
  append_number(column, out);
  out += 'H';
  row_ = row;
  column_ = column;
}

namespace {

// The SGR numbers of a colour: 16 palette colours as the eight and their bright forms, the
// others from the 256-colour palette.
void append_colour(uint8_t colour, bool background, std::string& out) {
  if (colour == kTerminalDefault) {
    append_number(background ? 49 : 39, out);
  } else if (colour < 8) {
    append_number((background ? 40 : 30) + kAnsiColour[colour], out);
  } else if (colour < 16) {
    append_number((background ? 100 : 90) + kAnsiColour[colour & 7], out);
  } else {
    out += background ? "48;5;"sv : "38;5;"sv;
    append_number(colour, out);
  }
}

}  // namespace

void FrameRenderer::set_rendition(Rendition wanted, std::string& out) {
  if (wanted == rendition_) return;
  if (wanted == Rendition{}) {
    out += "\033[0m"sv;
    rendition_ = wanted;
    return;
  }
  out += "\033["sv;
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  for (const AttributeCodes& codes : kAttributeCodes) {
    const bool had = (rendition_.attributes & codes.attribute) != 0;
    const bool wants = (wanted.attributes & codes.attribute) != 0;
    if (had == wants) continue;
    separate();
    append_number(wants ? codes.on : codes.off, out);
  }
  if (wanted.fg != rendition_.fg) {
    separate();
    append_colour(wanted.fg, false, out);
  }
  if (wanted.bg != rendition_.bg) {
    separate();
    append_colour(wanted.bg, true, out);
  }
  out += 'm';
  rendition_ = wanted;
}

void FrameRenderer::set_cursor_shown(bool shown, std::string& out) {
  const int wanted = shown ? 1 : 0;
  if (cursor_shown_ == wanted) return;
  out += shown ? "\033[?25h"sv : "\033[?25l"sv;
  cursor_shown_ = wanted;
}

}  // namespace quern
