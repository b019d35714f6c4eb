#pragma once

#include <cstdint>

namespace quern {

struct TimeOfDay {
  uint8_t hour;        // 0-23
  uint8_t minute;      // 0-59
  uint8_t second;      // 0-59
  uint8_t hundredths;  // 0-99
};

// The source of the local time of day. The real one reads CLOCK_REALTIME cheaply enough to
// be asked on every pass of the monitoring loop; tests install their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay now() = 0;
};

Clock& system_clock();

}  // namespace quern
