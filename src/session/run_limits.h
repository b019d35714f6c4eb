#pragma once

#include <cstdint>
#include <string>

#include "base/waiter.h"

// The limits in time of a run that a script waits for: --timeout over the whole run, from the
// opening of the line on (a wait for an absent line, or for a console server's answer,
// included), and --idle over each silence of the line. Each is a deadline with the program's
// waiter, so every wait of the program wakes for it, whoever waits.
namespace quern {

enum class RunLimit : uint8_t { kNone, kTimeout, kIdle };

class RunLimits {
 public:
  // In milliseconds; 0 is no such limit. The timeout counts from now.
  RunLimits(int64_t timeout_ms, int64_t idle_ms);
  ~RunLimits();
  RunLimits(const RunLimits&) = delete;
  RunLimits& operator=(const RunLimits&) = delete;

  // Monitoring has begun, or a byte has come: the silence counts from now.
  void heard() const;
  // The limit reached, the whole run's before the silence's; kNone while neither is.
  RunLimit reached() const;
  // Why the limit ended the run, for its user: "ended by --timeout: 120 s".
  std::string reason(RunLimit limit) const;

 private:
  const int64_t timeout_ms_;
  const int64_t idle_ms_;
  WaitHandle timeout_wait_ = -1;
  WaitHandle idle_wait_ = -1;
};

// Milliseconds as decimal seconds, without trailing zeros: 120000 "120", 2500 "2.5".
std::string seconds_text(int64_t ms);

}  // namespace quern
