/*
 * Builds each reading from values that take small random steps within fixed limits, and stamps it
 * with the caller's time. Each 50th call gives a status text instead; it draws no random numbers,
 * so the values stay where they were.
 */
#include "reading_generator.h"

#include <algorithm>
#include <cstdio>

namespace quern {

namespace {

constexpr unsigned kStatusEvery = 50;

const char* const kStatusTexts[] = {
    "STATUS self-test passed, battery 87%",
    "STATUS logging to card, 1843 records free",
    "WARN T2 sensor slow to settle",
    "STATUS calibration due in 12 days",
};

// Local time, with milliseconds cut off rather than rounded: 7,900,000 ns prints as .007.
std::string stamp(const timespec& when) {
  tm local{};
  localtime_r(&when.tv_sec, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                when.tv_nsec / 1000000);
  return text;
}

}  // namespace

double ReadingGenerator::drift(double value, double step, double low, double high) {
  std::uniform_real_distribution<double> change(-step, step);
  return std::clamp(value + change(random_), low, high);
}

std::string ReadingGenerator::next_line(const timespec& when) {
  char text[160];
  ++count_;
  if (count_ % kStatusEvery == 0) {
    // The texts take turns: count 50 gives index 0, 200 gives 3, and 250 gives 0 again.
    const unsigned which = (count_ / kStatusEvery - 1) % std::size(kStatusTexts);
    std::snprintf(text, sizeof text, "%s %s\r\n", stamp(when).c_str(), kStatusTexts[which]);
    return text;
  }
  // All four draws share one generator, so changing their order or number changes the values that
  // follow.
  t1_ = drift(t1_, 0.02, 15.0, 30.0);
  t2_offset_ = drift(t2_offset_, 0.005, -0.15, 0.15);
  pressure_ = drift(pressure_, 0.05, 980.0, 1040.0);
  humidity_ = drift(humidity_, 0.1, 20.0, 80.0);
  std::snprintf(text, sizeof text, "%s T1=%.2fC T2=%.2fC P=%.1fhPa RH=%.1f%% OK\r\n",
                stamp(when).c_str(), t1_, t1_ + t2_offset_, pressure_, humidity_);
  return text;
}

}  // namespace quern
