#include "ui/text_screen.h"

#include <algorithm>
#include <cstring>

namespace quern {

namespace {

int clamp_index(int16_t value, int16_t size) {
  return std::clamp(static_cast<int>(value), 1, static_cast<int>(size)) - 1;
}

}  // namespace

TextScreen::TextScreen() {
  for (int row = 0; row < kScreenRows; ++row) blank_row(row);
}

void TextScreen::set_position(int16_t row, int16_t column) {
  row_ = clamp_index(row, kScreenRows);
  column_ = clamp_index(column, kScreenColumns);
  wrap_pending_ = false;
}

void TextScreen::get_position(int16_t& row, int16_t& column) const {
  row = cursor_row();
  column = cursor_column();
}

void TextScreen::output_text(const char* text) {
  for (auto p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) put(*p);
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
      chars_[row_][column_] = byte;
      colours_[row_][column_] = Colours{fg_, bg_};
      if (++column_ < kScreenColumns) return;
      if (row_ + 1 < kScreenRows) {
        column_ = 0;
        ++row_;
      } else {
        column_ = kScreenColumns - 1;
        wrap_pending_ = true;
      }
  }
}

void TextScreen::next_row() {
  if (row_ + 1 < kScreenRows) {
    ++row_;
  } else {
    scroll_up();
  }
}

void TextScreen::scroll_up() {
  constexpr std::size_t kKept = kScreenRows - 1;
  std::memmove(chars_[0], chars_[1], kKept * sizeof chars_[0]);
  std::memmove(colours_[0], colours_[1], kKept * sizeof colours_[0]);
  blank_row(kScreenRows - 1);
}

void TextScreen::blank_row(int row) {
  std::memset(chars_[row], ' ', sizeof chars_[row]);
  std::fill(std::begin(colours_[row]), std::end(colours_[row]), Colours{fg_, bg_});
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
  const int r = clamp_index(row, kScreenRows);
  const int c = clamp_index(column, kScreenColumns);
  return ScreenCell{chars_[r][c], colours_[r][c].fg, colours_[r][c].bg};
}

std::string_view TextScreen::row_text(int16_t row) const {
  return std::string_view(reinterpret_cast<const char*>(chars_[clamp_index(row, kScreenRows)]),
                          kScreenColumns);
}

}  // namespace quern
