#pragma once

#include <cstdint>

// The colours a device names with SGR, as the palette numbers of a ScreenCell (screen_cell.h).
namespace quern {

// ANSI colour n, 0-15: black, red, green, yellow, blue, magenta, cyan, white, then their
// bright forms. The PC palette has red and blue the other way round.
inline uint8_t palette_of_ansi(int n) {
  return static_cast<uint8_t>((n & 0xA) | (n & 1) << 2 | (n & 4) >> 2);
}

// Colour n of the 256-colour palette: 0-15 as ANSI colours, the cube and the grey ramp as
// they are, except that the lightest grey (255) becomes its neighbour, since 255 stands for
// the terminal's own colour.
inline uint8_t palette_of_indexed(int n) {
  if (n < 16) return palette_of_ansi(n);
  return static_cast<uint8_t>(n < 255 ? n : 254);
}

// The colour of 16-254 nearest to red, green, blue: the nearest level of the 6x6x6 cube in
// each component (0, 95, 135, 175, 215, 255), or the grey of the ramp (8, 18, ... 228)
// nearest to their mean, whichever is closer by the sum of the components' squared
// differences; a tie goes to the cube.
uint8_t palette_of_rgb(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace quern
