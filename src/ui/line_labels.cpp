#include "ui/line_labels.h"

#include <algorithm>

#include "ui/screen_layout.h"

namespace quern {

uint8_t line_colour(std::size_t index) {
  // Yellow first, as the one line of a run shows its text; red and blue last, the alerts' and
  // the window's own hues.
  static constexpr uint8_t kColours[] = {14, 10, 11, 13, 15, 7, 12, 6};
  return kColours[index % std::size(kColours)];
}

std::vector<LineLabel> line_labels(const std::vector<std::string>& names) {
  std::vector<LineLabel> labels;
  for (std::size_t i = 0; i < names.size(); ++i) labels.push_back({names[i], line_colour(i)});
  return labels;
}

int label_width(const std::vector<LineLabel>& labels) {
  std::size_t width = 0;
  for (const LineLabel& label : labels) width = std::max(width, label.name.size());
  return static_cast<int>(width);
}

void draw_label(ScreenCell* cells, const LineLabel& label, int width) {
  for (int i = 0; i < width; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const char32_t ch = at < label.name.size() ? static_cast<unsigned char>(label.name[at]) : ' ';
    cells[i] = ScreenCell{ch, label.colour, kScreenBackground, kCellReverse, 0};
  }
}

}  // namespace quern
