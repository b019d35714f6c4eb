#pragma once

#include <bit>
#include <cstdint>

#include "ui/screen_geometry.h"

namespace quern {

// What a cell shows besides its character and colours.
enum CellAttribute : uint8_t {
  kCellBold = 1u << 0,
  kCellItalic = 1u << 1,
  kCellUnderline = 1u << 2,
  kCellBlink = 1u << 3,
  kCellReverse = 1u << 4,
  kCellStrike = 1u << 5,
  // The left half of a character two cells wide; the cell to its right holds kWideTail.
  kCellWide = 1u << 6,
};

// The right half of a wide character: it shows nothing of its own.
inline constexpr char32_t kWideTail = 0;

// One cell of a screen. Colours are palette numbers: 0-15 the PC text palette (1 blue, 4
// red, 14 yellow), 16-254 the 256-colour cube and grey ramp terminals share, and
// kTerminalDefault the terminal's own colour. Eight bytes, so that rows compare and copy
// cheaply.
struct ScreenCell {
  char32_t ch = ' ';  // a Unicode character
  uint8_t fg = kTerminalDefault;
  uint8_t bg = kTerminalDefault;
  uint8_t attributes = 0;
  uint8_t unused = 0;  // kept 0, so that equal cells are equal bytes

  // All eight bytes at once: a frame compares every cell of the rows that changed with what
  // the terminal shows, several times over.
  bool operator==(const ScreenCell& other) const {
    return std::bit_cast<uint64_t>(*this) == std::bit_cast<uint64_t>(other);
  }
};
static_assert(sizeof(ScreenCell) == 8);

inline bool is_wide_head(const ScreenCell& cell) { return (cell.attributes & kCellWide) != 0; }

// The other half of a wide character is gone: what is left shows as a blank.
inline void blank_half(ScreenCell& cell) {
  cell.ch = ' ';
  cell.attributes &= static_cast<uint8_t>(~kCellWide);
}

}  // namespace quern
