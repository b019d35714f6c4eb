#include "support/console_fakes.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace quern {

void FakeTerminal::type(std::string_view bytes) {
  if (!bytes.empty()) typed_.emplace_back(bytes);
}

std::string FakeTerminal::take_output() {
  std::string taken;
  taken.swap(output_);
  return taken;
}

bool FakeTerminal::write_all(std::string_view bytes) {
  ++write_calls;
  if (write_fails_) return false;
  output_.append(bytes);
  return true;
}

std::size_t FakeTerminal::read_available(uint8_t* buffer, std::size_t capacity) {
  ++read_calls;
  if (typed_.empty()) return 0;
  std::string& next = typed_.front();
  const std::size_t count = std::min(capacity, next.size());
  std::memcpy(buffer, next.data(), count);
  next.erase(0, count);
  if (next.empty()) typed_.pop_front();
  return count;
}

unsigned FakeTerminal::wait(int other_fd, int timeout_ms) {
  ++wait_calls;
  last_wait_fd = other_fd;
  last_wait_timeout = timeout_ms;
  if (typed_.empty() && on_idle) on_idle(*this);
  if (!typed_.empty()) return kKeysReady;
  if (recorded_termination_signal() != 0) return kSignalled;
  if (other_fd < 0 && timeout_ms < 0) {
    ADD_FAILURE() << "the code waits for a key that no test will type";
    record_termination_signal(SIGTERM);
    return kSignalled;
  }
  const int timeout = timeout_ms < 0 ? kWaitCapMs : std::min(timeout_ms, kWaitCapMs);
  pollfd other{other_fd, POLLIN, 0};
  const int ready = poll(&other, other_fd >= 0 ? 1 : 0, timeout);
  if (ready > 0) return kOtherReady;
  return ready == 0 ? kTimedOut : 0;
}

TimeOfDay FakeClock::now() {
  ++readings;
  if (on_now) on_now(*this);
  return time;
}

void ConsoleTest::SetUp() {
  console_reset_for_tests();
  install_terminal(terminal);
  install_clock(clock);
}

void ConsoleTest::TearDown() { console_reset_for_tests(); }

}  // namespace quern
