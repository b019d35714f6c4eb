#pragma once

#include <cstddef>

namespace quern {

// Spaces bytes out at a fixed rate. Time in which the line could not take bytes is not
// banked: after a stall the line goes on at its rate instead of bursting.
class LinePacer {
 public:
  // 0 bytes per second means no pacing.
  explicit LinePacer(double bytes_per_second);

  // How many bytes may go at now_ns; when none may, wait_ms says for how long.
  size_t allowance(long long now_ns, int& wait_ms) const;
  void sent(size_t count, long long now_ns);
  void restart(long long now_ns) { due_ns_ = static_cast<double>(now_ns); }

 private:
  double interval_ns_;
  double burst_ns_;
  double due_ns_ = 0;
};

}  // namespace quern
