/*
 * Console code runs here against a terminal and clock held in memory. Typed bytes wait in a queue
 * that poll() reports as keyboard input and read_available() empties, while written bytes gather
 * until take_output(). ConsoleTest installs both fakes before each test and resets the console
 * around it.
 */
#include "support/console_fakes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "ui/screen_layout.h"

namespace quern {

void FakeTerminal::type(std::string_view bytes) {
  // An empty entry would make poll() report a key where the read then returns 0.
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
  // An entry larger than the buffer stays at the front: 10 bytes read with a capacity of 4 come as
  // 4, 4 and 2.
  next.erase(0, count);
  if (next.empty()) typed_.pop_front();
  return count;
}

FakeTerminal::FakeTerminal() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    keyboard_read_ = fds[0];
    // The write end stays open, though nothing is written to it, because closing it would make the
    // real poll() report a hang-up on the keyboard.
    keyboard_write_ = fds[1];
  }
}

FakeTerminal::~FakeTerminal() {
  close(keyboard_read_);
  close(keyboard_write_);
}

int FakeTerminal::poll(pollfd* fds, nfds_t count, int timeout_ms) {
  ++wait_calls;
  last_wait_fd = -1;
  bool others = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd == keyboard_read_) continue;
    if (!others) last_wait_fd = fds[i].fd;
    others = true;
  }
  last_wait_timeout = timeout_ms;
  if (typed_.empty() && on_idle) on_idle(*this);
  if (!typed_.empty()) {
    // Other descriptors are reported as not ready here, even if they are; a later wait with no
    // keys queued finds them.
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = fds[i].fd == keyboard_read_ ? POLLIN : 0;
    return 1;
  }
  if (recorded_termination_signal() == 0 && !others && timeout_ms < 0) {
    ADD_FAILURE() << "the code waits for a key that no test will type";
    record_termination_signal(SIGTERM);
  }
  if (recorded_termination_signal() != 0) {
    errno = EINTR;
    return -1;
  }
  // An endless wait or one of 5000 ms becomes 2000 ms, while 50 ms stays 50, so a wait can return
  // 0 earlier than the caller asked.
  const int timeout = timeout_ms < 0 ? kWaitCapMs : std::min(timeout_ms, kWaitCapMs);
  return ::poll(fds, count, timeout);
}

TimeOfDay FakeClock::now() {
  ++readings;
  // The count is already raised, so the callback sees 1 on the first reading.
  if (on_now) on_now(*this);
  return time;
}

void ConsoleTest::SetUp() {
  console_reset_for_tests();
  install_terminal(terminal);
  install_clock(clock);
}

// GoogleTest calls this before the fixture's members are destroyed, so the reset happens while the
// terminal and clock still exist.
void ConsoleTest::TearDown() { console_reset_for_tests(); }

void ConsoleTest::clear_to_run_colours() {
  set_background_colour(kScreenBackground);
  set_text_colour(kNormalText);
  clear_screen();
}

}  // namespace quern
