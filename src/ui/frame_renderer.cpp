#include "ui/frame_renderer.h"

#include <algorithm>
#include <bit>

#include "base/decimal_text.h"
#include "ui/cp437.h"

namespace quern {

namespace {

constexpr ScreenCell kBlank{' ', kTerminalDefault, kTerminalDefault};

// ECMA-48 colour numbers in PC palette order: black, blue, green, cyan, red, magenta,
// brown, light grey.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TerminalSize usable(TerminalSize size) {
  if (size.rows <= 0 || size.columns <= 0) return TerminalSize{kScreenRows, kScreenColumns};
  return size;
}

void append_number(int value, std::string& out) {
  char digits[20];
  out.append(digits, write_decimal(static_cast<uint64_t>(value), digits));
}

int text_code(uint8_t colour) {
  if (colour == kTerminalDefault) return 39;
  return (colour & 8 ? 90 : 30) + kAnsiColour[colour & 7];
}

int background_code(uint8_t colour) {
  if (colour == kTerminalDefault) return 49;
  return 40 + kAnsiColour[colour & 7];
}

// Moving rows costs two moves and the deletion and insertion of lines, about this many bytes.
constexpr int kMoveCost = 16;
// Unchanged cells between two changes are written again rather than jumped over when there
// are at most this many: a move takes six bytes or more.
constexpr int kLongestRewrite = 4;

uint64_t mix(uint64_t hash, const ScreenCell& cell) {
  const uint64_t value = cell.ch | uint64_t{cell.fg} << 8 | uint64_t{cell.bg} << 16;
  return (hash ^ value) * 0x100000001B3ull;
}

constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

uint64_t row_hash(const TextScreen& screen, int row) {
  uint64_t hash = kHashStart;
  for (int c = 0; c < kScreenColumns; ++c) hash = mix(hash, screen.cell_at(row, c));
  return hash;
}

// About the bytes that painting the row costs where it differs from what shown(column)
// gives: a glyph for each cell and a move for each run, short gaps written again.
template <typename Shown>
int paint_cost_over(const TextScreen& screen, int row, const Shown& shown) {
  constexpr int kMoveBytes = 7;
  int cost = 0;
  int last = -kScreenColumns;  // the last column that differs
  for (int c = 0; c < kScreenColumns; ++c) {
    if (screen.cell_at(row, c) == shown(c)) continue;
    const int gap = c - last - 1;
    cost += gap <= kLongestRewrite ? gap + 1 : kMoveBytes + 1;
    last = c;
  }
  return cost;
}

int paint_cost(const TextScreen& screen, int row, const ScreenCell* shown) {
  return paint_cost_over(screen, row, [shown](int c) { return shown[c]; });
}

int paint_cost(const TextScreen& screen, int row, const ScreenCell& fill) {
  return paint_cost_over(screen, row, [&fill](int) { return fill; });
}

bool same_cells(const TextScreen& screen, int row, const ScreenCell* shown) {
  for (int c = 0; c < kScreenColumns; ++c) {
    if (screen.cell_at(row, c) != shown[c]) return false;
  }
  return true;
}

void append_glyph(uint8_t ch, bool utf8, std::string& out) {
  if (utf8) {
    out += cp437_utf8(ch);
  } else {
    out += cp437_ascii(ch);
  }
}

}  // namespace

void FrameRenderer::render(const TextScreen& screen, TerminalSize size, bool utf8, bool bell,
                           std::string& out, uint32_t changed_rows) {
  size = usable(size);
  if (size.rows != size_.rows || size.columns != size_.columns || utf8 != utf8_) valid_ = false;
  const bool wiping = !valid_ || screen.default_clears() != clears_seen_;
  const int rows = std::min<int>(kScreenRows, size.rows);
  const int columns = std::min<int>(kScreenColumns, size.columns);

  if (wiping) changed_rows = TextScreen::kAllRows;
  const auto changed = [&changed_rows](int r) { return (changed_rows >> r & 1u) != 0; };

  bool drawing = wiping;
  for (int r = 0; r < rows && !drawing; ++r) {
    if (!changed(r)) continue;
    for (int c = 0; c < columns && !drawing; ++c) {
      drawing = screen.cell_at(r, c) != shown_[r * kScreenColumns + c];
    }
  }
  // A cursor left visible would be seen jumping across the frame as it is drawn.
  if (drawing) set_cursor_shown(false, out);
  if (wiping) wipe(screen, size, utf8, out);
  // Rows can be moved only where the terminal shows them whole.
  if (drawing && !wiping && columns == kScreenColumns) {
    changed_rows |= move_rows(screen, rows, changed_rows, size.columns > kScreenColumns, out);
  }

  for (int r = 0; r < rows && drawing; ++r) {
    if (changed(r)) paint_row(screen, r, columns, size.columns, utf8, out);
  }

  move_to(std::min<int>(screen.cursor_row(), rows), std::min<int>(screen.cursor_column(), columns),
          out);
  set_cursor_shown(screen.cursor_visible(), out);
  if (bell) out += '\a';
}

void FrameRenderer::paint_row(const TextScreen& screen, int r, int columns, int terminal_columns,
                              bool utf8, std::string& out) {
  ScreenCell* const shown = &shown_[r * kScreenColumns];
  bool painted = false;
  for (int c = 0; c < columns; ++c) {
    const ScreenCell cell = screen.cell_at(r, c);
    if (cell == shown[c]) continue;
    // A short gap of unchanged cells in the colours set is cheaper written again than jumped
    // over.
    if (row_ == r + 1 && column_ > 0 && column_ <= c && c + 1 - column_ <= kLongestRewrite) {
      bool cheap = true;
      for (int g = column_ - 1; g < c && cheap; ++g) {
        cheap = shown[g].fg == fg_ && shown[g].bg == bg_ &&
                (!utf8 || cp437_utf8(shown[g].ch).size() == 1);
      }
      for (int g = column_ - 1; g < c && cheap; ++g) append_glyph(shown[g].ch, utf8, out);
      if (cheap) column_ = c + 1;
    }
    move_to(r + 1, c + 1, out);
    set_colours(cell.fg, cell.bg, out);
    append_glyph(cell.ch, utf8, out);
    shown[c] = cell;
    column_ = c + 1 < terminal_columns ? c + 2 : 0;
    painted = true;
  }
  if (painted) hashes_known_ &= ~(1u << r);
}

uint64_t FrameRenderer::shown_hash(int r) {
  if ((hashes_known_ >> r & 1u) == 0) {
    uint64_t hash = kHashStart;
    for (int c = 0; c < kScreenColumns; ++c) hash = mix(hash, shown_[r * kScreenColumns + c]);
    shown_hashes_[r] = hash;
    hashes_known_ |= 1u << r;
  }
  return shown_hashes_[r];
}

// Finds the rows of the new frame that are shown rows moved up by the same distance, where
// that saves the most bytes, and has the terminal move them: deleting lines at the top of the
// block pulls everything below up, inserting as many at its bottom pushes the rows under the
// block back where they were. No scroll region is set, so none is left behind. Gives the rows
// the terminal blanked, which are still to paint.
uint32_t FrameRenderer::move_rows(const TextScreen& screen, int rows, uint32_t changed_rows,
                                  bool wider, std::string& out) {
  uint64_t hashes[kScreenRows];
  int left[kScreenRows];  // cells that differ from the shown row; -1: not
                          // counted yet
  for (int r = 0; r < rows; ++r) {
    const bool row_changed = (changed_rows >> r & 1u) != 0;
    hashes[r] = row_changed ? row_hash(screen, r) : shown_hash(r);
    left[r] = row_changed ? -1 : 0;
  }
  const auto to_paint = [&](int r) {
    if (left[r] < 0) left[r] = paint_cost(screen, r, &shown_[r * kScreenColumns]);
    return left[r];
  };
  // The first changed row from r on; past the frame when there is none.
  const auto next_changed = [changed_rows](int r) {
    return r + std::countr_zero(changed_rows >> r);
  };
  const auto same = [&](int r, int from) {
    return hashes[r] == shown_hash(from) && same_cells(screen, r, &shown_[from * kScreenColumns]);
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
    for (int r = 0; r + distance < rows;) {
      // A block starts at a row that changed: moving rows that stay as they are gains
      // nothing (the blank rows of a screen are alike).
      if ((changed_rows >> r & 1u) == 0 || !same(r, r + distance)) {
        r = next_changed(r + 1);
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
        const int moved = paint_cost(screen, r, &shown_[(r + distance) * kScreenColumns]);
        if (moved >= to_paint(r)) break;
        saved += to_paint(r) - moved;
      }
      move.bottom = r - 1 + distance;
      // The blanked rows take the colours set; outside an 80-column terminal they would
      // colour what is never drawn, so there they are the terminal's own.
      move.fill = ScreenCell{' ', fg_, bg_};
      const ScreenCell corner = screen.cell_at(move.bottom, kScreenColumns - 1);
      if (wider) {
        move.fill = ScreenCell{' ', kTerminalDefault, kTerminalDefault};
      } else if (corner.ch == ' ') {
        move.fill = corner;
      }
      int extra = 0;
      for (int blanked = move.bottom - distance + 1; blanked <= move.bottom; ++blanked) {
        extra += paint_cost(screen, blanked, move.fill) - to_paint(blanked);
      }
      move.gain = saved - extra - kMoveCost;
      if (move.gain > best.gain) best = move;
    }
  }
  if (best.gain <= 0) return 0;

  set_colours(best.fill.fg, best.fill.bg, out);
  const auto lines = [&out](int count, char final_byte) {
    out += "\033[";
    if (count > 1) append_number(count, out);
    out += final_byte;
  };
  move_to(best.top + 1, 1, out);
  lines(best.distance, 'M');
  move_to(best.bottom - best.distance + 2, 1, out);
  lines(best.distance, 'L');

  ScreenCell* const block = &shown_[best.top * kScreenColumns];
  const int kept = best.bottom - best.distance - best.top + 1;
  std::copy(block + best.distance * kScreenColumns, block + (best.distance + kept) * kScreenColumns,
            block);
  std::fill(block + kept * kScreenColumns, block + (kept + best.distance) * kScreenColumns,
            best.fill);
  uint32_t blanked = 0;
  for (int r = best.top; r <= best.bottom; ++r) {
    if (r < best.exact_end) {
      shown_hashes_[r] = hashes[r];  // the moved row is the new frame's row
      hashes_known_ |= 1u << r;
    } else {
      hashes_known_ &= ~(1u << r);
      if (r >= best.top + kept) blanked |= 1u << r;
    }
  }
  return blanked;
}

void FrameRenderer::wipe(const TextScreen& screen, TerminalSize size, bool utf8, std::string& out) {
  out += "\033[0m\033[H\033[2J";
  fg_ = kTerminalDefault;
  bg_ = kTerminalDefault;
  row_ = 1;
  column_ = 1;
  shown_.fill(kBlank);
  hashes_known_ = 0;
  clears_seen_ = screen.default_clears();
  size_ = size;
  utf8_ = utf8;
  valid_ = true;
}

void FrameRenderer::release(std::string& out) {
  if (!valid_ || fg_ != kTerminalDefault || bg_ != kTerminalDefault) {
    out += "\033[0m";
    fg_ = kTerminalDefault;
    bg_ = kTerminalDefault;
  }
  if (!valid_) cursor_shown_ = -1;
  set_cursor_shown(true, out);
}

void FrameRenderer::move_to(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += "\033[";
  append_number(row, out);
  out += ';';
  append_number(column, out);
  out += 'H';
  row_ = row;
  column_ = column;
}

void FrameRenderer::set_colours(uint8_t fg, uint8_t bg, std::string& out) {
  if (fg == fg_ && bg == bg_) return;
  if (fg == kTerminalDefault && bg == kTerminalDefault) {
    out += "\033[0m";
  } else {
    out += "\033[";
    if (fg != fg_) append_number(text_code(fg), out);
    if (fg != fg_ && bg != bg_) out += ';';
    if (bg != bg_) append_number(background_code(bg), out);
    out += 'm';
  }
  fg_ = fg;
  bg_ = bg;
}

void FrameRenderer::set_cursor_shown(bool shown, std::string& out) {
  const int wanted = shown ? 1 : 0;
  if (cursor_shown_ == wanted) return;
  out += shown ? "\033[?25h" : "\033[?25l";
  cursor_shown_ = wanted;
}

}  // namespace quern
