/*
 * Maps an RGB colour to the 256-colour palette by finding a close cube colour and a close grey,
 * then taking the one at the smaller squared distance.
 */
#include "ui/terminal_colours.h"

namespace quern {
namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16;
constexpr int kGreyFirst = 232;
constexpr int kGreys = 23;  // 232-254

// For 100 the step is 1: 200 exceeds 0 + 95 but not 95 + 135. Stopping at 5 keeps step + 1 inside
// the table.
int nearest_cube_step(int value) {
  int step = 0;
  // Past the midpoint between two levels, the upper one is nearer.
  while (step < 5 && value * 2 > kCubeLevels[step] + kCubeLevels[step + 1]) ++step;
  return step;
}

int squared(int value) { return value * value; }

}  // namespace

uint8_t palette_of_rgb(uint8_t red, uint8_t green, uint8_t blue) {
  const int r = nearest_cube_step(red);
  const int g = nearest_cube_step(green);
  const int b = nearest_cube_step(blue);
  const int cube_distance = squared(red - kCubeLevels[r]) + squared(green - kCubeLevels[g]) +
                            squared(blue - kCubeLevels[b]);
  const int mean = (red + green + blue) / 3;
  // Adding 5 rounds to the nearest level: a mean of 100 gives 97 / 10 = 9, level 98.
  int grey = (mean - 8 + 5) / 10;  // the grey levels are 8 + 10 * grey
  if (grey < 0) grey = 0;
  if (grey > kGreys - 1) grey = kGreys - 1;
  const int level = 8 + 10 * grey;
  const int grey_distance = squared(red - level) + squared(green - level) + squared(blue - level);
  // On a tie the cube colour wins.
  if (grey_distance < cube_distance) return static_cast<uint8_t>(kGreyFirst + grey);
  return static_cast<uint8_t>(kCubeFirst + 36 * r + 6 * g + b);
}

}  // namespace quern
