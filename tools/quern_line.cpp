// quern-line: a virtual serial line for the demo, the tests and the benchmarks.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "line_feed.h"
#include "line_options.h"
#include "line_pacer.h"
#include "virtual_line.h"

namespace quern {
namespace {

// Set by the signal handler, then read and cleared by run(); g_stop is never cleared.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_hang_up = 0;
volatile sig_atomic_t g_reopen = 0;
// The handler writes to [1] and each wait polls [0], so a signal that lands between the check of
// the flags and the poll still ends the sleep.
int g_wake_pipe[2] = {-1, -1};

void on_signal(int number) {
  // The handler may run between a failed call and the test of its errno, so it puts the value
  // back.
  const int saved = errno;
  if (number == SIGUSR1) {
    g_hang_up = 1;
  } else if (number == SIGUSR2) {
    g_reopen = 1;
  } else {
    g_stop = 1;
  }
  const char byte = 0;
  // A full pipe makes this fail, which does no harm: the bytes already in it wake the poll.
  [[maybe_unused]] const ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
  errno = saved;
}

bool install_signals() {
  // The pipe comes before the handlers, which write to it. O_NONBLOCK keeps the handler from
  // blocking and lets drain_wake_pipe() end once the pipe is empty.
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
    if (sigaction(number, &action, nullptr) != 0) return false;
  }
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void drain_wake_pipe() {
  char bytes[64];
  while (read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// How long to wait for the reader's flush at open before feeding anyway.
constexpr long long kSettleNs = 100'000'000;
// How often a state that the kernel does not announce (a reader appearing, the reader's
// queue running empty) is looked at.
constexpr int kTickMs = 10;

enum class Phase { kLineDown, kWaitingReader, kSettling, kFeeding, kDraining, kHolding };

// Runs the line as a state machine on one thread: run() acts on signals, and step() does one piece
// of work or one sleep for the current phase. The usual path is waiting, settling, feeding, then
// draining or holding. A reader that leaves during feeding sends it back to waiting, with pending_
// and offset_ kept, so the next reader gets the bytes not yet written. The options and the feed
// are held by reference and must outlive it.
class LineFeeder {
 public:
  LineFeeder(const LineOptions& options, Feed& bytes_from)
      : options_(options), feed_(bytes_from), pacer_(options.bytes_per_second) {}

  // Gives the exit status.
  int run() {
    std::string error;
    if (line_.open(options_.link, error) != 0) return fail(error);
    announce();
    for (;;) {
      // Drained before the flags are read: the other way round, a signal arriving in between would
      // lose its wake-up and its flag would wait for the next event.
      drain_wake_pipe();
      if (g_stop) break;
      if (g_hang_up) {
        // Cleared before acting, so that a second signal during the work is kept for the next
        // turn.
        g_hang_up = 0;
        line_.hang_up();
        phase_ = Phase::kLineDown;
      }
      if (g_reopen) {
        g_reopen = 0;
        if (line_.open(options_.link, error) != 0) {
          std::fprintf(stderr, "quern-line: %s\n", error.c_str());
          // The tool stays alive after a failed reopening, but feeds nothing until another SIGUSR2
          // succeeds.
          phase_ = Phase::kLineDown;
        } else {
          announce();
          phase_ = Phase::kWaitingReader;
        }
      }
      const int status = step();
      if (status >= 0) {
        line_.close_and_unlink();
        return status;
      }
    }
    line_.close_and_unlink();
    return 0;
  }

 private:
  // One turn of the loop; gives an exit status to end with, or -1 to go on.
  int step() {
    const long long now = monotonic_ns();
    switch (phase_) {
      case Phase::kLineDown:
      case Phase::kHolding:
        wait({}, -1);
        return -1;

      case Phase::kWaitingReader:
        // A line reopened after the input ended comes here with nothing left to send.
        if (input_done()) {
          if (!options_.hold) return 0;
          phase_ = Phase::kHolding;
        } else if (line_.reader_present()) {
          phase_ = Phase::kSettling;
          settle_until_ns_ = now + kSettleNs;
        } else {
          wait({}, kTickMs);
        }
        return -1;

      case Phase::kSettling:
        if (!line_.reader_present()) {
          phase_ = Phase::kWaitingReader;
        } else if (line_.take_flush_notice() || now >= settle_until_ns_) {
          phase_ = Phase::kFeeding;
          // Starts the schedule at this moment, so the time without a reader earns no bytes.
          pacer_.restart(now);
          feed_.resume();
        } else {
          // The + 1 makes up for the division rounding down: with 0.4 ms left it gives 0, and a
          // timeout of 0 would make the loop spin.
          wait({{line_.master_fd(), POLLIN, 0}},
               static_cast<int>((settle_until_ns_ - now) / 1000000) + 1);
        }
        return -1;

      case Phase::kFeeding:
        return feed(now);

      case Phase::kDraining:
        if (!line_.reader_present()) return 0;
        line_.take_flush_notice();
        // Closing the master would discard what the reader has not taken yet. A reader that
        // keeps the line exclusive cannot be asked; it is taken to have read everything.
        if (now - last_write_ns_ >= kTickMs * 1000000LL && line_.queued_for_reader() <= 0) {
          // Two empty looks in a row are needed: after a last write at 0 ms, looks at 10 and 20 ms
          // end the run, while one that finds bytes starts the count again.
          if (++quiet_checks_ >= 2) return 0;
        } else {
          quiet_checks_ = 0;
        }
        wait({}, kTickMs);
        return -1;
    }
    return -1;
  }

  int feed(long long now) {
    if (!line_.reader_present()) {
      phase_ = Phase::kWaitingReader;
      return -1;
    }
    // What the reader sends is read and dropped; left unread, it would keep POLLIN set and the
    // waits below would return at once.
    line_.take_flush_notice();
    // poll() reports POLLHUP unasked, so having the master in the waits below also wakes the loop
    // when the reader leaves.
    const pollfd master_in{line_.master_fd(), POLLIN, 0};

    // More is pulled only once the last piece is fully written, so a slow reader holds the source
    // back.
    if (offset_ == pending_.size()) {
      pending_.clear();
      offset_ = 0;
      if (!input_ended_) {
        PullWait pull_wait;
        std::string error;
        switch (feed_.pull(pending_, pull_wait, error)) {
          case Pull::kFailed:
            return fail(error);
          case Pull::kEnd:
            input_ended_ = true;
            break;
          case Pull::kWait: {
            std::vector<pollfd> fds{master_in};
            if (pull_wait.fd >= 0) fds.push_back({pull_wait.fd, POLLIN, 0});
            wait(fds, pull_wait.timeout_ms);
            return -1;
          }
          case Pull::kData:
            break;
        }
      }
      if (input_done()) {
        phase_ = options_.hold ? Phase::kHolding : Phase::kDraining;
        quiet_checks_ = 0;
        return -1;
      }
    }

    int wait_ms = -1;
    const size_t allowed = pacer_.allowance(now, wait_ms);
    if (allowed == 0) {
      wait({master_in}, wait_ms);
      return -1;
    }
    const size_t count = std::min(allowed, pending_.size() - offset_);
    const ssize_t written = write(line_.master_fd(), pending_.data() + offset_, count);
    if (written > 0) {
      offset_ += static_cast<size_t>(written);
      // Only the bytes the line took are charged to the schedule; after a short write the rest
      // stays at offset_ for a later turn.
      pacer_.sent(static_cast<size_t>(written), now);
      last_write_ns_ = now;
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The reader's buffer is full: wait until it takes some.
      wait({{line_.master_fd(), POLLIN | POLLOUT, 0}}, -1);
    } else if (written < 0 && errno == EIO) {
      // EIO is taken to mean that the reader left after the check above; offset_ has not moved, so
      // nothing is skipped.
      phase_ = Phase::kWaitingReader;
    } else if (written < 0) {
      return fail(std::string("writing to the line: ") + std::strerror(errno));
    }
    return -1;
  }

  bool input_done() const { return input_ended_ && offset_ == pending_.size(); }

  // Sleeps until a signal, one of fds is ready, or the timeout (ms, -1 for none).
  void wait(std::vector<pollfd> fds, int timeout_ms) {
    // The result of poll() is not looked at: the next turn checks the flags, the reader and the
    // source afresh.
    fds.push_back({g_wake_pipe[0], POLLIN, 0});
    poll(fds.data(), fds.size(), timeout_ms);
  }

  void announce() {
    std::fprintf(stderr, "quern-line: %s -> %s\n", options_.link.c_str(),
                 line_.slave_path().c_str());
  }

  int fail(const std::string& error) {
    std::fprintf(stderr, "quern-line: %s\n", error.c_str());
    // run() closes once more when it gets this status; by then the link name is cleared and the
    // descriptors are -1, so that call does nothing.
    line_.close_and_unlink();
    return 1;
  }

  const LineOptions& options_;
  Feed& feed_;
  LinePacer pacer_;
  VirtualLine line_;
  Phase phase_ = Phase::kWaitingReader;
  std::string pending_;
  size_t offset_ = 0;
  bool input_ended_ = false;
  long long settle_until_ns_ = 0;
  long long last_write_ns_ = 0;
  int quiet_checks_ = 0;
};

}  // namespace
}  // namespace quern

int main(int argc, char** argv) {
  quern::LineOptions options;
  std::string error;
  if (!quern::parse_line_options(argc, argv, options, error)) {
    std::fprintf(stderr, "quern-line: %s\nTry 'quern-line --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(quern::kLineHelp, stdout);
    return 0;
  }
  auto feed = quern::make_feed(options, error);
  if (!feed) {
    std::fprintf(stderr, "quern-line: %s\n", error.c_str());
    return 1;
  }
  // Done before run() creates the link, so that SIGINT or SIGTERM ends through the loop, which
  // removes it.
  if (!quern::install_signals()) {
    std::fprintf(stderr, "quern-line: setting up signals: %s\n", std::strerror(errno));
    return 1;
  }
  quern::LineFeeder feeder(options, *feed);
  return feeder.run();
}
