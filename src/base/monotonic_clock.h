#pragma once

#include <time.h>

#include <cstdint>

namespace quern {

// Milliseconds of a clock that only goes forward, for deadlines and intervals: the time of
// day may be moved (by the user, by faketime in tests) and must not stretch or cut a wait.
// Read in user space (vDSO), so asking often costs no system call.
inline int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace quern
