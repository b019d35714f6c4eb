/*
 * Keeps up to two deadlines with the program's waiter, one for the whole run and one for silence,
 * and tells which has passed. A handle of -1 marks a limit that is not set, and each method tests
 * for it before using the waiter.
 */
#include "session/run_limits.h"

namespace quern {

RunLimits::RunLimits(int64_t timeout_ms, int64_t idle_ms)
    : timeout_ms_(timeout_ms), idle_ms_(idle_ms) {
  Waiter& waiter = program_waiter();
  if (timeout_ms_ > 0) {
    timeout_wait_ = waiter.add();
    waiter.set_deadline_in(timeout_wait_, timeout_ms_);
  }
  // No deadline yet: the first heard() starts it, so time spent before monitoring is not counted
  // as silence.
  if (idle_ms_ > 0) idle_wait_ = waiter.add();
}

RunLimits::~RunLimits() {
  for (const WaitHandle handle : {timeout_wait_, idle_wait_}) {
    if (handle >= 0) program_waiter().remove(handle);
  }
}

void RunLimits::heard() const {
  if (idle_wait_ >= 0) program_waiter().set_deadline_in(idle_wait_, idle_ms_);
}

RunLimit RunLimits::reached() const {
  const Waiter& waiter = program_waiter();
  if (timeout_wait_ >= 0 && waiter.deadline_passed(timeout_wait_)) return RunLimit::kTimeout;
  if (idle_wait_ >= 0 && waiter.deadline_passed(idle_wait_)) return RunLimit::kIdle;
  return RunLimit::kNone;
}

std::string RunLimits::reason(RunLimit limit) const {
  switch (limit) {
    case RunLimit::kTimeout:
      return "ended by --timeout: " + seconds_text(timeout_ms_) + " s";
    case RunLimit::kIdle:
      return "ended by --idle: no byte for " + seconds_text(idle_ms_) + " s";
    case RunLimit::kNone:
      break;
  }
  return {};
}

std::string seconds_text(int64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (const int64_t fraction = ms % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros: 2050 leaves 50, then "1050", "050" and finally "05",
    // giving "2.05". A fraction other than 0 has a digit that stops the trimming.
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

}  // namespace quern
