#include "ui/clock.h"

#include <ctime>

namespace quern {

PreciseTime Clock::precise_now() {
  const TimeOfDay time = now();
  const auto millisecond = static_cast<uint16_t>(time.hundredths * 10);
  const int64_t seconds = (int64_t{time.hour} * 60 + time.minute) * 60 + time.second;
  return PreciseTime{time, millisecond, seconds * 1000 + millisecond};
}

TimeOfDay LocalTime::of(time_t seconds) {
  constexpr time_t kDay = 24 * 60 * 60;
  if (!known_ || seconds / 60 != minute_) {
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return TimeOfDay{};
    // A leap second (a zone that counts them) is told as it is, and the zone asked again.
    known_ = local.tm_sec < 60;
    minute_ = seconds / 60;
    offset_ = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) - seconds % kDay;
    return TimeOfDay{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                     static_cast<uint8_t>(local.tm_sec), 0};
  }
  const time_t of_day = ((seconds + offset_) % kDay + kDay) % kDay;
  return TimeOfDay{static_cast<uint8_t>(of_day / 3600), static_cast<uint8_t>(of_day / 60 % 60),
                   static_cast<uint8_t>(of_day % 60), 0};
}

namespace {

// The coarse clock is read without entering the kernel and is fine enough for hundredths;
// time stamps read the fine one, which the vDSO serves as cheaply. The broken-down time is
// worked out again only when the second changes, since the monitoring loop asks for the
// time on every pass.
class SystemClock final : public Clock {
 public:
  TimeOfDay now() override { return read(CLOCK_REALTIME_COARSE).time; }
  PreciseTime precise_now() override { return read(CLOCK_REALTIME); }

 private:
  PreciseTime read(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    if (!known_ || now.tv_sec != second_) {
      time_ = local_.of(now.tv_sec);
      second_ = now.tv_sec;
      known_ = true;
    }
    time_.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
    const auto millisecond = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
    return PreciseTime{time_, millisecond, static_cast<int64_t>(now.tv_sec) * 1000 + millisecond};
  }

  LocalTime local_;
  bool known_ = false;
  time_t second_ = 0;
  TimeOfDay time_{};
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace quern
