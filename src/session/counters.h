#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// The monitoring loop's counters and its maximum are 64 bits wide: at 4 Mbaud a 32-bit
// count would wrap within hours, and no line fills 2^63 bytes. They start at 0 and only grow.
namespace quern {

// How many counts, at least 1, may be made at once so that no value before the last is a
// multiple of step: up to the next multiple.
inline int64_t counts_to_next_multiple(int64_t counter, int64_t step) {
  return step - counter % step;
}

// How many counts bring the counter to target; the most there are when it never will (a
// target at or below it: the counter has passed it or stands on it already).
inline int64_t counts_to_reach(int64_t counter, int64_t target) {
  return target > counter ? target - counter : std::numeric_limits<int64_t>::max();
}

}  // namespace quern
