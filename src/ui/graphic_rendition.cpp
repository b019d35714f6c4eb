#include "ui/graphic_rendition.h"

#include "ui/terminal_colours.h"

namespace quern {
namespace {

// The SGR parameters that set and reset each attribute; 21 is a double underline.
struct AttributeCodes {
  int on;
  int off;
  uint8_t attribute;
};
constexpr AttributeCodes kAttributeCodes[] = {
    {1, 22, kCellBold},  {3, 23, kCellItalic},  {21, 24, kCellUnderline},
    {5, 25, kCellBlink}, {7, 27, kCellReverse}, {9, 29, kCellStrike},
};

void set_attribute(ScreenCell& pen, uint8_t attribute, bool on) {
  if (on) {
    pen.attributes |= attribute;
  } else {
    pen.attributes &= static_cast<uint8_t>(~attribute);
  }
}

// The colour of 38 or 48 at index, as 38;5;N or 38;2;R;G;B, or with colons as 38:5:N,
// 38:2:R:G:B or 38:2:SPACE:R:G:B; index is left at its last parameter. -1 for a colour given
// incompletely or out of range, which ends the SGR.
int extended_colour(const Ecma48Sequence& sequence, int& index) {
  const int start = index;
  const int kind = sequence.parameter(start + 1, -1);
  const int needed = kind == 5 ? 1 : kind == 2 ? 3 : 0;
  int values = start + 2;  // where the colour's numbers start
  int last = start + 1;
  if (sequence.has_sub(start)) {
    while (last < sequence.count - 1 && sequence.has_sub(last)) ++last;
    if (kind == 2 && last - start == 5) ++values;  // a colour space comes first
  } else {
    last = start + 1 + needed;
  }
  index = last;
  if (needed == 0 || last >= sequence.count || values + needed - 1 > last) return -1;
  if (kind == 5) {
    const int n = sequence.parameter(values, 0);
    return n <= 255 ? palette_of_indexed(n) : -1;
  }
  const int red = sequence.parameter(values, 0);
  const int green = sequence.parameter(values + 1, 0);
  const int blue = sequence.parameter(values + 2, 0);
  if (red > 255 || green > 255 || blue > 255) return -1;
  return palette_of_rgb(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                        static_cast<uint8_t>(blue));
}

}  // namespace

void select_graphic_rendition(ScreenCell& pen, const Ecma48Sequence& sequence,
                              const ScreenCell& plain) {
  if (sequence.count == 0) {
    pen = plain;
    return;
  }
  for (int i = 0; i < sequence.count; ++i) {
    const int p = sequence.parameter(i, 0);
    const int first = i;
    switch (p) {
      case 0:
        pen = plain;
        break;
      case 4:  // 4:0 is off; 4:1 to 4:5 are kinds of underline
        set_attribute(pen, kCellUnderline,
                      !sequence.has_sub(i) || sequence.parameter(i + 1, 1) != 0);
        break;
      case 38:
      case 48: {
        const int colour = extended_colour(sequence, i);
        if (colour < 0) return;
        (p == 38 ? pen.fg : pen.bg) = static_cast<uint8_t>(colour);
        break;
      }
      case 39:
        pen.fg = plain.fg;
        break;
      case 49:
        pen.bg = plain.bg;
        break;
      default:
        for (const AttributeCodes& codes : kAttributeCodes) {
          if (p == codes.on || p == codes.off) set_attribute(pen, codes.attribute, p == codes.on);
        }
        if (p >= 30 && p <= 37) pen.fg = palette_of_ansi(p - 30);
        if (p >= 40 && p <= 47) pen.bg = palette_of_ansi(p - 40);
        if (p >= 90 && p <= 97) pen.fg = palette_of_ansi(p - 90 + 8);
        if (p >= 100 && p <= 107) pen.bg = palette_of_ansi(p - 100 + 8);
        break;
    }
    // Sub-parameters belong to the parameter before them.
    if (i == first) {
      while (i < sequence.count - 1 && sequence.has_sub(i)) ++i;
    }
  }
}

}  // namespace quern
