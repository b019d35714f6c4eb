#include "ui/frame_renderer.h"

#include <algorithm>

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
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

int text_code(uint8_t colour) {
  if (colour == kTerminalDefault) return 39;
  return (colour & 8 ? 90 : 30) + kAnsiColour[colour & 7];
}

int background_code(uint8_t colour) {
  if (colour == kTerminalDefault) return 49;
  return 40 + kAnsiColour[colour & 7];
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
  const auto changed = [changed_rows](int r) { return (changed_rows >> r & 1u) != 0; };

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

  for (int r = 0; r < rows && drawing; ++r) {
    if (!changed(r)) continue;
    for (int c = 0; c < columns; ++c) {
      const ScreenCell cell = screen.cell_at(r, c);
      ScreenCell& shown = shown_[r * kScreenColumns + c];
      if (cell == shown) continue;
      move_to(r + 1, c + 1, out);
      set_colours(cell.fg, cell.bg, out);
      if (utf8) {
        out += cp437_utf8(cell.ch);
      } else {
        out += cp437_ascii(cell.ch);
      }
      shown = cell;
      column_ = c + 1 < size.columns ? c + 2 : 0;
    }
  }

  move_to(std::min<int>(screen.cursor_row(), rows), std::min<int>(screen.cursor_column(), columns),
          out);
  set_cursor_shown(screen.cursor_visible(), out);
  if (bell) out += '\a';
}

void FrameRenderer::wipe(const TextScreen& screen, TerminalSize size, bool utf8, std::string& out) {
  out += "\033[0m\033[H\033[2J";
  fg_ = kTerminalDefault;
  bg_ = kTerminalDefault;
  row_ = 1;
  column_ = 1;
  shown_.fill(kBlank);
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
