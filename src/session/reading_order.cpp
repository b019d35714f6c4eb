#include "session/reading_order.h"

#include <algorithm>
#include <numeric>

namespace quern {

ReadingOrder::ReadingOrder(std::size_t lines)
    : order_(lines), gave_at_(lines, 0), in_line_(lines, false) {
  std::iota(order_.begin(), order_.end(), 0);
}

void ReadingOrder::start_round() {
  at_ = 0;
  if (order_.size() < 2) return;
  std::iota(order_.begin(), order_.end(), 0);
  // Sorted in place, as every round is: ties (lines that never gave bytes) go by the line's
  // number, as a stable sort would leave them, without the buffer a stable sort takes.
  std::sort(order_.begin(), order_.end(), [this](int a, int b) -> bool {
    const auto first = static_cast<std::size_t>(a);
    const auto second = static_cast<std::size_t>(b);
    if (in_line_[first] != in_line_[second]) return in_line_[first];
    if (gave_at_[first] != gave_at_[second]) return gave_at_[first] < gave_at_[second];
    return a < b;
  });
}

int ReadingOrder::next() {
  if (at_ < order_.size()) ++at_;
  return current();
}

void ReadingOrder::note_bytes(int line, bool ended_line) {
  if (line < 0 || static_cast<std::size_t>(line) >= gave_at_.size()) return;
  gave_at_[static_cast<std::size_t>(line)] = ++pieces_;
  in_line_[static_cast<std::size_t>(line)] = !ended_line;
}

}  // namespace quern
