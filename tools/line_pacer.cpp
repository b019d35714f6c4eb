/*
 * Keeps one schedule time, due_ns_, for the next byte: allowance() reads it without changing it,
 * and sent() moves it on, so a caller has to report what it really wrote.
 */
#include "line_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quern {

namespace {

// How far behind its schedule the line may be before the lost time is written off.
constexpr double kBurstNs = 10e6;

}  // namespace

LinePacer::LinePacer(double bytes_per_second)
    : interval_ns_(bytes_per_second > 0 ? 1e9 / bytes_per_second : 0),
      burst_ns_(std::max(kBurstNs, interval_ns_)) {}

size_t LinePacer::allowance(long long now_ns, int& wait_ms) const {
  wait_ms = -1;
  if (interval_ns_ == 0) return std::numeric_limits<size_t>::max();
  const double now = static_cast<double>(now_ns);
  const double due = std::max(due_ns_, now - burst_ns_);
  if (now < due) {
    wait_ms = std::max(1, static_cast<int>(std::ceil((due - now) / 1e6)));
    return 0;
  }
  // The byte due right now counts too, hence the + 1: at 1000 bytes per second, 2.5 ms past due
  // gives 2 + 1 = 3.
  return static_cast<size_t>((now - due) / interval_ns_) + 1;
}

void LinePacer::sent(size_t count, long long now_ns) {
  if (interval_ns_ == 0) return;
  const double now = static_cast<double>(now_ns);
  due_ns_ = std::max(due_ns_, now - burst_ns_) + static_cast<double>(count) * interval_ns_;
}

}  // namespace quern
