#pragma once

#include <cstdint>
#include <ctime>

namespace quern {

struct TimeOfDay {
  uint8_t hour;        // 0-23
  uint8_t minute;      // 0-59
  uint8_t second;      // 0-59
  uint8_t hundredths;  // 0-99
};

// A reading to the millisecond, for time stamps: the time of day, and the same moment in
// milliseconds since the epoch for measuring the silences between readings.
struct PreciseTime {
  TimeOfDay time;
  uint16_t millisecond;  // 0-999
  int64_t epoch_ms;
};

// The source of the local time of day. The real one reads CLOCK_REALTIME cheaply enough to
// be asked on every pass of the monitoring loop; tests install their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay now() = 0;
  // Unless a clock knows better, as fine as now(), with the milliseconds counted from
  // midnight.
  virtual PreciseTime precise_now();
};

Clock& system_clock();

// The local time of day (hundredths 0) of seconds since the epoch, for a clock that reads
// them in order. The first byte after a quiet time should not wait for the time zone's
// rules, so the zone is asked only in a new minute: within one, the offset from UTC stays
// (zones change it on whole minutes), and a new TZ is taken in the next one.
class LocalTime {
 public:
  TimeOfDay of(time_t seconds);

 private:
  bool known_ = false;
  time_t minute_ = 0;  // since the epoch, when the zone was last asked
  time_t offset_ = 0;  // what takes a second of the day in UTC to the local one, then
};

}  // namespace quern
