#pragma once

#include <cstdint>
#include <ctime>

namespace quern {

// Milliseconds of the monotonic clock, for retry and timeout deadlines that the wall clock's
// jumps (and faketime in the tests) must not move.
inline int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace quern
