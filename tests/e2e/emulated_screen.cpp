/*
 * Drives a libvterm terminal with a program's output bytes and answers questions about what the
 * screen then shows. Bytes enter through feed(), and libvterm updates its own cell grid and,
 * within that call, reports property changes through settermprop() and sends replies to the
 * constructor's callback. Readers then pull from that grid: row_text() builds on cell(), which
 * turns libvterm's colours into PC palette numbers. Rows and columns count from 1 here and from 0
 * in libvterm.
 */
#include "emulated_screen.h"

#include <vterm.h>

namespace quern {

namespace {

// The lead byte carries the top bits and each further byte six more: 0x2500 becomes E2 94 80.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto* screen = static_cast<EmulatedScreen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) screen->set_cursor_visible(value->boolean != 0);
  if (prop == VTERM_PROP_TITLE) screen->set_title(std::string(value->string));
  return 1;
}

// The slots are positional, so settermprop has to stay fourth. libvterm keeps a pointer to this
// table, which therefore must outlive every screen.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, settermprop, nullptr, nullptr, nullptr, nullptr,
};

// The terminal's colours 0-15 in the PC text palette's order, which swaps red and blue.
int pc_colour(int ansi) { return (ansi & 0xA) | ((ansi & 1) << 2) | ((ansi & 4) >> 2); }

// Index into the terminal's 16-colour palette; -1 for the default colour, -2 for one outside.
int palette_index(const VTermState* state, const VTermColor& colour, bool background) {
  // Tested first, since a default colour also carries a concrete value that could match a palette
  // entry below.
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    return colour.indexed.idx < 16 ? colour.indexed.idx : -2;
  }
  // Colours given as RGB count as palette colours when they are one.
  for (int index = 0; index < 16; ++index) {
    VTermColor entry;
    vterm_state_get_palette_color(state, index, &entry);
    // Palette entries may be stored as indexes, so each is converted before its components are
    // compared; the lowest matching index wins.
    vterm_state_convert_color_to_rgb(state, &entry);
    if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
        entry.rgb.blue == colour.rgb.blue) {
      return index;
    }
  }
  return -2;
}

}  // namespace

EmulatedScreen::EmulatedScreen(int rows, int columns, Reply reply, void* user)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, reply, user);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // As terminals do: a full-screen program may keep the shell's screen aside.
  vterm_screen_enable_altscreen(screen_, 1);
  // As xterm and the Linux console do: bold text in colours 0-7 shows as 8-15.
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
  vterm_screen_reset(screen_, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(vt_); }

void EmulatedScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

// cell() and row_text() take their bounds from rows_ and columns_, so these must change together
// with libvterm's size.
void EmulatedScreen::resize(int rows, int columns) {
  vterm_set_size(vt_, rows, columns);
  rows_ = rows;
  columns_ = columns;
}

std::string EmulatedScreen::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    const Cell one = cell(row, column);
    text += one.glyph;
    VTermScreenCell raw;
    // A double-width glyph in columns 3 and 4 is added once, and reading goes on at column 5.
    if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw) && raw.width == 2) {
      ++column;
    }
  }
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

Cell EmulatedScreen::cell(int row, int column) const {
  Cell result;
  VTermScreenCell raw;
  // Outside the screen the result is "?" with both colours -2, so row_text(0) gives a row of
  // question marks.
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      !vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw)) {
    result.glyph = "?";
    result.fg = result.bg = -2;
    return result;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
    append_utf8(result.glyph, raw.chars[i]);
  }
  // An empty cell counts as a space, which keeps later text in its column.
  if (result.glyph.empty()) result.glyph = " ";
  const VTermState* state = vterm_obtain_state(vt_);
  result.fg = palette_index(state, raw.fg, false);
  result.bg = palette_index(state, raw.bg, true);
  // Negative markers must bypass pc_colour(), whose masks would turn -1 into 15.
  if (result.fg >= 0) result.fg = pc_colour(result.fg);
  if (result.bg >= 0) result.bg = pc_colour(result.bg);
  // The colours returned are those seen, already swapped; callers must not swap again on seeing
  // the reverse flag.
  if (raw.attrs.reverse) std::swap(result.fg, result.bg);
  result.reverse = raw.attrs.reverse != 0;
  result.bold = raw.attrs.bold != 0;
  return result;
}

std::pair<int, int> EmulatedScreen::cursor() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return {position.row + 1, position.col + 1};
}

}  // namespace quern
