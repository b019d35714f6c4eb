#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// The monitoring loop's counters count on past 2^31 the way 32-bit registers do: from
// 2^31 - 1 to -2^31, and on towards 0.
namespace quern {

inline int32_t counted_on(int32_t counter, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(by));
}

// How many counts, at least 1, may be made at once so that no value before the last is a
// multiple of step (a remainder of 0, negative values too): up to the next multiple, or up
// to 2^31 - 1, past which the multiples fall elsewhere.
inline int32_t counts_to_next_multiple(int32_t counter, int32_t step) {
  const int32_t remainder = counter % step;
  const int64_t to_multiple = remainder >= 0 ? step - remainder : -remainder;
  const int64_t to_wrap = int64_t{std::numeric_limits<int32_t>::max()} - counter;
  return static_cast<int32_t>(std::min(to_multiple, std::max<int64_t>(to_wrap, 1)));
}

// How many counts bring the counter to target: 2^32 when it is there already.
inline int64_t counts_to_reach(int32_t counter, int32_t target) {
  const uint32_t distance = static_cast<uint32_t>(target) - static_cast<uint32_t>(counter);
  return distance != 0 ? int64_t{distance} : int64_t{1} << 32;
}

}  // namespace quern
