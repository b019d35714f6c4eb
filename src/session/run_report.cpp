#include "session/run_report.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "base/monotonic_clock.h"
#include "base/visible_text.h"
#include "base/waiter.h"

namespace quern {
namespace {

// Lines that standard error did not take at once wait here, the oldest first.
constexpr std::size_t kQueuedLines = 100;
// At the end of the program the queue gets this long to go out; a reader that has stopped
// for good does not hold the end up.
constexpr int kFinalWaitMs = 500;

bool enabled = false;
std::deque<std::string> queue;
std::size_t front_sent = 0;  // of the oldest line, the bytes already written
uint64_t dropped = 0;        // lines the full queue had no room for, not yet told
WaitHandle output_wait = -1;

// Writes what standard error takes now, never waiting: the bytes written, 0 when it takes
// none now, -1 when it has failed. Standard error is shared with whoever started the program,
// so it is not made non-blocking; a socket (a journal's stream) is told not to wait call by
// call, anything else (a pipe, a terminal, a file) is asked first with poll whether it takes
// bytes. A pipe that does takes up to PIPE_BUF bytes whole, so no write waits.
long write_waitless(const char* bytes, std::size_t size) {
  for (;;) {
    ssize_t written = send(STDERR_FILENO, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) {
      pollfd ready{STDERR_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, 0) == 0) return 0;
      written = write(STDERR_FILENO, bytes, std::min<std::size_t>(size, PIPE_BUF));
    }
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

std::string dropped_note() {
  return "quern: " + std::to_string(dropped) +
         " more lines were dropped while standard error took none\n";
}

void watch_output() {
  Waiter& waiter = program_waiter();
  if (output_wait < 0) output_wait = waiter.add();
  waiter.watch(output_wait, queue.empty() ? -1 : STDERR_FILENO, POLLOUT);
}

// Takes the line into the queue, after the note of lines dropped before it, where there is
// room.
void queue_line(std::string line) {
  if (queue.size() >= kQueuedLines) {
    ++dropped;
    return;
  }
  if (dropped > 0) {
    line.insert(0, dropped_note());
    dropped = 0;
  }
  queue.push_back(std::move(line));
}

void send_queue() {
  for (;;) {
    // Every line that waited has gone out: the lines dropped after them are told now.
    if (queue.empty() && dropped > 0) queue_line({});
    if (queue.empty()) break;
    const std::string& line = queue.front();
    const long sent = write_waitless(line.data() + front_sent, line.size() - front_sent);
    if (sent == 0) break;
    if (sent < 0) {
      // Standard error has gone (its reader closed it): nothing can reach it any more.
      queue.clear();
      front_sent = 0;
      dropped = 0;
      break;
    }
    front_sent += static_cast<std::size_t>(sent);
    if (front_sent == line.size()) {
      queue.pop_front();
      front_sent = 0;
    }
  }
  watch_output();
}

void send_rest_at_exit() {
  const int64_t deadline = monotonic_ms() + kFinalWaitMs;
  for (send_queue(); !queue.empty(); send_queue()) {
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return;
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(left));
  }
}

}  // namespace

void enable_run_report(bool on) {
  static bool exit_handler = false;
  if (on && !exit_handler) exit_handler = std::atexit(send_rest_at_exit) == 0;
  enabled = on;
}

bool run_report_enabled() { return enabled; }

void run_report(const char* format, ...) {
  if (!enabled) return;
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // Whole, so that the line goes out in one write among other writers of standard error.
  queue_line("quern: " + visible_text(line) + "\n");
  send_queue();
}

void pass_on_run_report() {
  if (!queue.empty()) send_queue();
}

}  // namespace quern
