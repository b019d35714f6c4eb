/*
 * Turns signals into flags that ordinary code collects later. Apart from the wake signal's, the
 * handlers set a flag, write a byte into a pipe so that a poll on signal_descriptor() returns, and
 * end a sleeping read. start_signal_handling and stop_signal_handling bracket the time the
 * handlers are in place; the pipe and the recorded flags outlive a stop. The state is global
 * because a handler receives nothing but the signal number.
 */
#include "base/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quern {

namespace {

// Everything the handlers touch.
volatile sig_atomic_t g_termination = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_reopen = 0;
volatile sig_atomic_t g_continued = 0;
int g_wake_read = -1;
int g_wake_write = -1;
volatile sig_atomic_t g_sleeping_fd = -1;
volatile sig_atomic_t g_sleeping_flags = 0;
volatile sig_atomic_t g_sleep_ended = 0;
bool g_handling = false;
bool g_wake_handled = false;
SignalHandlers g_handlers;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The handlers are installed with SA_RESTART, so an interrupted read starts again by itself; it
// returns only because the descriptor no longer blocks by then.
void end_sleeping_read() {
  if (const int fd = g_sleeping_fd; fd >= 0) {
    fcntl(fd, F_SETFL, g_sleeping_flags | O_NONBLOCK);
    g_sleep_ended = 1;
  }
}

void wake_poll() {
  // A handler may run between a failed call and the interrupted code's look at errno.
  const int saved_errno = errno;
  if (g_wake_write >= 0) {
    const char byte = 0;
    // The pipe does not block, so a full one drops the byte; it is readable already, which is all
    // the waiter needs.
    [[maybe_unused]] ssize_t ignored = write(g_wake_write, &byte, 1);
  }
  end_sleeping_read();
  errno = saved_errno;
}

// The keyboard or a deadline: what came is for the waiter's next poll to find.
void on_wake(int) {
  const int saved_errno = errno;
  end_sleeping_read();
  errno = saved_errno;
}

void on_termination(int signal_number) {
  g_termination = signal_number;
  wake_poll();
}

void on_resize(int) {
  g_resized = 1;
  wake_poll();
}

void on_reopen(int) {
  g_reopen = 1;
  wake_poll();
}

void on_continue(int) {
  g_continued = 1;
  g_resized = 1;
  wake_poll();
}

}  // namespace

bool SignalHandlers::install(int signal_number, void (*handler)(int), int flags) {
  if (count_ == kCapacity) return false;
  // The slot is taken even when the install fails; installed stays false then, and restore()
  // passes over it.
  Handled& handled = handled_[count_++];
  handled.signal_number = signal_number;
  handled.installed = false;
  if (sigaction(signal_number, nullptr, &handled.previous) != 0) return false;
  if (handled.previous.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  handled.installed = sigaction(signal_number, &action, nullptr) == 0;
  return handled.installed;
}

void SignalHandlers::restore() {
  for (int i = 0; i < count_; ++i) {
    if (handled_[i].installed) sigaction(handled_[i].signal_number, &handled_[i].previous, nullptr);
  }
  count_ = 0;
}

void start_signal_handling() {
  if (g_handling) return;
  if (g_wake_read < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_wake_write = fds[1];
      g_wake_read = fds[0];
    }
  }
  // Emptied before the handlers go in, so that a byte written by a new signal is not thrown away.
  if (g_wake_read >= 0) drain_signal_descriptor();
  for (int signal_number : kTerminationSignals) {
    g_handlers.install(signal_number, on_termination, SA_RESTART);
  }
  g_handlers.install(SIGWINCH, on_resize, SA_RESTART);
  g_handlers.install(SIGUSR1, on_reopen, SA_RESTART);
  g_handlers.install(SIGCONT, on_continue, SA_RESTART);
  g_wake_handled = g_handlers.install(kWakeSignal, on_wake, SA_RESTART);
  if (g_wake_handled) {
    // A mask inherited from the parent must not hold it back.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, kWakeSignal);
    sigprocmask(SIG_UNBLOCK, &wake, nullptr);
  }
  g_handling = true;
}

void stop_signal_handling() {
  if (!g_handling) return;
  g_handlers.restore();
  g_handling = false;
  g_wake_handled = false;
}

void set_sleeping_read(int fd, int flags) {
  // The descriptor is withdrawn first and named last, so a handler running in between never pairs
  // it with the wrong flags. Naming none leaves g_sleep_ended alone, and sleeping_read_ended() can
  // still be asked afterwards.
  g_sleeping_fd = -1;
  if (fd < 0) return;
  g_sleep_ended = 0;
  g_sleeping_flags = flags;
  g_sleeping_fd = fd;
}

bool sleeping_read_ended() { return g_sleep_ended != 0; }

bool wake_signal_handled() { return g_wake_handled; }

int signal_descriptor() { return g_handling ? g_wake_read : -1; }

void drain_signal_descriptor() {
  char bytes[64];
  while (read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

int recorded_termination_signal() { return g_termination; }

void record_termination_signal(int signal_number) { g_termination = signal_number; }

bool take_reopen_request() {
  if (g_reopen == 0) return false;
  // Several arrivals between two calls count as one.
  g_reopen = 0;
  return true;
}

bool take_continue() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

bool take_resize() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

}  // namespace quern
