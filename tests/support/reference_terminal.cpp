#include "reference_terminal.h"

#include <vterm.h>

#include <cstdio>
#include <vector>

#include "base/utf8.h"
#include "ui/char_width.h"
#include "ui/terminal_colours.h"

namespace quern {
namespace {

constexpr uint32_t kReferenceTail = 0xFFFFFFFF;  // libvterm's right half of a wide character

void discard_output(const char*, std::size_t, void*) {}

int set_property(VTermProp property, VTermValue* value, void* user) {
  if (property == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, set_property, nullptr, nullptr, nullptr, nullptr,
};

uint8_t palette_of(const VTermColor& colour, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return kTerminalDefault;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return palette_of_indexed(colour.indexed.idx);
  return palette_of_rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// A cell as the comparison sees it.
struct Seen {
  char32_t ch = ' ';
  bool wide = false;  // the left half of a wide character; the cell after it is kWideTail
  bool colours_count = true;
  uint8_t fg = kTerminalDefault;
  uint8_t bg = kTerminalDefault;
  uint8_t attributes = 0;  // without kCellWide

  // The colours and attributes count only where both sides know them.
  bool operator==(const Seen& other) const {
    if (ch != other.ch || wide != other.wide) return false;
    if (!colours_count || !other.colours_count) return true;
    return fg == other.fg && bg == other.bg && attributes == other.attributes;
  }
};

Seen seen_in_view(const ScreenCell& cell) {
  Seen seen;
  seen.ch = cell.ch;
  seen.wide = (cell.attributes & kCellWide) != 0;
  seen.fg = cell.fg;
  seen.bg = cell.bg;
  seen.attributes = cell.attributes & static_cast<uint8_t>(~kCellWide);
  return seen;
}

// libvterm leaves the other half of a wide character that is partly overwritten, erased or
// pushed off the row in place (a narrow character with a tail after it, a wide one without
// its tail, a tail alone); xterm and VTE blank that half, and so does the view. Such a half
// is taken as a blank whose colours do not count, since each terminal gives it other ones.
std::vector<Seen> seen_in_reference(const VTermScreen* screen, int row, int columns) {
  std::vector<VTermScreenCell> raw(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) vterm_screen_get_cell(screen, VTermPos{row, c}, &raw[c]);
  std::vector<Seen> seen(raw.size());
  const auto head_is_whole = [&](int c) {
    return raw[c].width == 2 && raw[c].chars[0] != 0 && char_width(raw[c].chars[0]) == 2;
  };
  for (int c = 0; c < columns; ++c) {
    const VTermScreenCell& cell = raw[c];
    Seen& s = seen[c];
    s.fg = palette_of(cell.fg, false);
    s.bg = palette_of(cell.bg, true);
    s.attributes = static_cast<uint8_t>(
        (cell.attrs.bold ? kCellBold : 0) | (cell.attrs.italic ? kCellItalic : 0) |
        (cell.attrs.underline != 0 ? kCellUnderline : 0) | (cell.attrs.blink ? kCellBlink : 0) |
        (cell.attrs.reverse ? kCellReverse : 0) | (cell.attrs.strike ? kCellStrike : 0));
    uint32_t ch = cell.chars[0];
    // libvterm draws line drawing's y and z as the slanted forms of <= and >=; xterm and the
    // view as the common ones, which every font has.
    if (ch == 0x2A7D || ch == 0x2A7E) ch -= 0x2A7D - 0x2264;
    if (ch == kReferenceTail) {
      // A tail shows in its head's colours; libvterm keeps none of its own.
      if (c > 0 && head_is_whole(c - 1)) s.ch = kWideTail;
      s.colours_count = false;
    } else if (ch != 0 && char_width(ch) == 2) {
      if (head_is_whole(c)) {
        s.ch = ch;
        s.wide = true;
      } else {
        s.colours_count = false;
      }
    } else if (ch != 0 && char_width(ch) == 0) {
      // A combining mark with no character before it, which libvterm keeps alone in a cell
      // and the view drops as it drops every mark.
      s.colours_count = false;
    } else if (ch != 0) {
      s.ch = ch;
    }
  }
  return seen;
}

std::string describe(const Seen& s) {
  char text[96];
  const char* const kAttributeLetters = "BIUKRS";  // bold italic underline blink reverse strike
  std::string letters;
  for (int bit = 0; bit < 6; ++bit) {
    if ((s.attributes >> bit & 1u) != 0) letters += kAttributeLetters[bit];
  }
  if (s.colours_count) {
    std::snprintf(text, sizeof text, "U+%04X%s fg %d bg %d [%s]", static_cast<unsigned>(s.ch),
                  s.wide ? " wide" : "", s.fg, s.bg, letters.c_str());
  } else {
    std::snprintf(text, sizeof text, "U+%04X%s (colours left open)", static_cast<unsigned>(s.ch),
                  s.wide ? " wide" : "");
  }
  return text;
}

std::string row_text(const std::vector<Seen>& row) {
  std::string text;
  for (const Seen& s : row) {
    if (s.ch != kWideTail) append_utf8(s.ch, text);
  }
  return text;
}

}  // namespace

ReferenceTerminal::ReferenceTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, discard_output, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &cursor_visible_);
  vterm_screen_enable_altscreen(screen_, 0);
  vterm_screen_reset(screen_, 1);
  feed(std::string_view("\033[20h"));  // newline mode: LF starts a row at its first column
}

ReferenceTerminal::~ReferenceTerminal() { vterm_free(vt_); }

void ReferenceTerminal::feed(const uint8_t* bytes, std::size_t count) {
  vterm_input_write(vt_, reinterpret_cast<const char*>(bytes), count);
}

std::string ReferenceTerminal::differences(const TextView& view, int max_cells) const {
  std::string out;
  if (view.rows() != rows_ || view.columns() != columns_) return "the sizes differ\n";
  int named = 0;
  for (int r = 0; r < rows_; ++r) {
    const std::vector<Seen> reference = seen_in_reference(screen_, r, columns_);
    std::vector<Seen> shown;
    for (int c = 0; c < columns_; ++c) shown.push_back(seen_in_view(view.grid().cell(r, c)));
    bool row_differs = false;
    for (int c = 0; c < columns_; ++c) {
      if (shown[c] == reference[c]) continue;
      row_differs = true;
      if (named++ < max_cells) {
        out += "row " + std::to_string(r) + " column " + std::to_string(c) + ": view " +
               describe(shown[c]) + ", reference " + describe(reference[c]) + "\n";
      }
    }
    if (row_differs) {
      out += "  view row " + std::to_string(r) + ":      |" + row_text(shown) + "|\n";
      out += "  reference row " + std::to_string(r) + ": |" + row_text(reference) + "|\n";
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  if (cursor.row != view.cursor_row() || cursor.col != view.cursor_column()) {
    out += "cursor: view " + std::to_string(view.cursor_row()) + "," +
           std::to_string(view.cursor_column()) + ", reference " + std::to_string(cursor.row) +
           "," + std::to_string(cursor.col) + "\n";
  }
  if (cursor_visible_ != view.cursor_visible()) out += "cursor visibility differs\n";
  return out;
}

}  // namespace quern
