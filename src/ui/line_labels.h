#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/screen_cell.h"

// How the views of a run with several lines tell the lines apart: each row begins with its
// line's name, in the line's colour.
namespace quern {

struct LineLabel {
  std::string name;
  uint8_t colour = 0;  // a palette number, readable on the window's background
};

// The colour of the line at index, one of eight that differ from each other and from the
// window's blue.
uint8_t line_colour(std::size_t index);

// The labels of the named lines, in their order, each in its colour.
std::vector<LineLabel> line_labels(const std::vector<std::string>& names);

// The cells a label takes at the start of a row: the longest name's.
int label_width(const std::vector<LineLabel>& labels);

// The label in cells[0, width): the name in reverse video of its colour, padded with blanks
// of the same, so that every row of the line begins with the same block.
void draw_label(ScreenCell* cells, const LineLabel& label, int width);

}  // namespace quern
