#include "session/reading_order.h"

#include <numeric>

namespace quern {

ReadingOrder::ReadingOrder(std::size_t lines) : order_(lines), gave_bytes_(lines, false) {
  std::iota(order_.begin(), order_.end(), 0);
}

void ReadingOrder::start_round(int unwatched) {
  std::iota(order_.begin(), order_.end(), 0);
  if (unwatched > 0 && static_cast<std::size_t>(unwatched) < order_.size()) {
    // The unwatched line first, the others after it as they were.
    for (int i = unwatched; i > 0; --i) order_[static_cast<std::size_t>(i)] = i - 1;
    order_.front() = unwatched;
  }
  at_ = 0;
  gave_bytes_.assign(gave_bytes_.size(), false);
  lines_giving_ = 0;
  last_giving_ = -1;
}

int ReadingOrder::next() {
  if (at_ < order_.size()) ++at_;
  return current();
}

void ReadingOrder::note_bytes(int line) {
  if (line < 0 || static_cast<std::size_t>(line) >= gave_bytes_.size()) return;
  if (!gave_bytes_[static_cast<std::size_t>(line)]) {
    gave_bytes_[static_cast<std::size_t>(line)] = true;
    ++lines_giving_;
  }
  last_giving_ = line;
}

}  // namespace quern
