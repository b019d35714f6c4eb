#include "session/reading_order.h"

#include <algorithm>
#include <numeric>

namespace quern {

ReadingOrder::ReadingOrder(std::size_t lines) : order_(lines), gave_at_(lines, 0) {
  std::iota(order_.begin(), order_.end(), 0);
}

void ReadingOrder::start_round() {
  std::iota(order_.begin(), order_.end(), 0);
  std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) {
    return gave_at_[static_cast<std::size_t>(a)] < gave_at_[static_cast<std::size_t>(b)];
  });
  at_ = 0;
}

int ReadingOrder::next() {
  if (at_ < order_.size()) ++at_;
  return current();
}

void ReadingOrder::note_bytes(int line) {
  if (line >= 0 && static_cast<std::size_t>(line) < gave_at_.size()) {
    gave_at_[static_cast<std::size_t>(line)] = ++pieces_;
  }
}

}  // namespace quern
