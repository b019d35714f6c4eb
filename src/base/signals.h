#pragma once

#include <csignal>

// The signals that end a run or change its terminal, recorded by handlers that only set a
// flag and write a byte into a pipe that the waiter watches; the program acts on what they
// recorded as ordinary code. A run with a terminal or without one handles them alike.
namespace quern {

// Handlers installed with SignalHandlers::install and put back as they were by restore().
class SignalHandlers {
 public:
  static constexpr int kCapacity = 16;
  // A signal the program was started to ignore (nohup, a background job) stays ignored.
  // True when the handler is in place.
  bool install(int signal_number, void (*handler)(int), int flags);
  void restore();

 private:
  struct Handled {
    int signal_number;
    bool installed;
    struct sigaction previous;
  };
  Handled handled_[kCapacity]{};
  int count_ = 0;
};

// Records SIGTERM, SIGHUP, SIGINT and SIGQUIT (the termination signals), SIGWINCH (a
// resize), SIGCONT (continued after a stop) and SIGUSR1 (a log rotation asking for the
// capture to be reopened) until stop_signal_handling. Wake-ups from before the start are
// dropped.
void start_signal_handling();
void stop_signal_handling();

// Readable once a signal has been recorded, -1 while signals are not handled. Whoever sees
// it readable drains it.
int signal_descriptor();
void drain_signal_descriptor();

// The termination signal recorded, or 0. Tests record one to stand for a real signal, and
// 0 forgets it.
int recorded_termination_signal();
void record_termination_signal(int signal_number);
// Whether a resize has arrived since the last call.
bool take_resize();
// Whether SIGUSR1 has arrived since the last call.
bool take_reopen_request();
// Whether SIGCONT has arrived since the last call. A continue also counts as a resize: the
// size may have changed while the program was stopped.
bool take_continue();

// A read may sleep in the waiter's place (waiter.h): while fd is named here, any signal
// handled here makes it non-blocking (F_SETFL with flags and O_NONBLOCK), so that the read
// returns at once, whether the signal came while it slept or just before it began. -1 names
// none. kWakeSignal is the one the keyboard and the waiter's deadlines send to end such a
// sleep; false from wake_signal_handled() when it cannot be (the program was started with it
// ignored), and then no read may sleep.
inline constexpr int kWakeSignal = SIGURG;
void set_sleeping_read(int fd, int flags);
// Whether a signal made the descriptor last named non-blocking while it was named.
bool sleeping_read_ended();
bool wake_signal_handled();

}  // namespace quern
