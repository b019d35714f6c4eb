#include "ui/clock.h"

#include <ctime>

namespace quern {

namespace {

// The coarse clock is read without entering the kernel and is fine enough for hundredths.
// The broken-down time is worked out again only when the second changes, since the
// monitoring loop asks for the time on every pass.
class SystemClock final : public Clock {
 public:
  TimeOfDay now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (!known_ || now.tv_sec != second_) {
      std::tm local{};
      if (localtime_r(&now.tv_sec, &local) != nullptr) {
        time_.hour = static_cast<uint8_t>(local.tm_hour);
        time_.minute = static_cast<uint8_t>(local.tm_min);
        time_.second = static_cast<uint8_t>(local.tm_sec);
        second_ = now.tv_sec;
        known_ = true;
      }
    }
    time_.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
    return time_;
  }

 private:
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
