#pragma once

#include <poll.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

// The one place where the program sleeps. Everything it may wait for is registered with the
// waiter: descriptors to watch (the keyboard, the line, the signal pipe, a terminal that
// must drain) and deadlines (the minute change, a device retry, the key quiet time). One
// wait sleeps in one poll until the first of them, and then says which are ready, so that a
// new thing to wait for is a registration and not arithmetic in the loop.
namespace quern {

// A registration: a descriptor, a deadline, or both (a line to read that is also tried
// again after a while).
using WaitHandle = int;

class Waiter {
 public:
  Waiter() = default;
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Room for eight lines besides the console's, the loop's and the capture's registrations.
  static constexpr int kCapacity = 32;
  // One poll over the descriptors for at most timeout_ms (-1: no limit), as poll(2).
  using PollFunction = std::function<int(pollfd* fds, nfds_t count, int timeout_ms)>;

  // Every registration gone, as in a new waiter.
  void forget_all();

  // A registration that watches nothing yet; -1 when all kCapacity are taken.
  WaitHandle add();
  void remove(WaitHandle handle);

  // Watches fd for the events (POLLIN, POLLOUT); -1 watches nothing.
  void watch(WaitHandle handle, int fd, short events = POLLIN);
  // The deadline falls due ms milliseconds from now (0 or less: at once). Once a wait has
  // reported it due, it is gone until set again.
  void set_deadline_in(WaitHandle handle, int64_t ms);
  void clear_deadline(WaitHandle handle);

  // Milliseconds until the nearest deadline (0 when one is due), -1 when there is none.
  int timeout_ms() const;

  // Sleeps until a watched descriptor reports, the nearest deadline comes or limit_ms (-1:
  // none) has passed, through poll (the system's unless another is given), then records
  // what is ready. An interrupted poll (a signal) ends the wait with nothing reported but
  // deadlines that have come.
  void wait(int limit_ms = -1, const PollFunction& poll = nullptr);

  // Whether the registration's descriptor is one that a handled signal announces (the
  // signal pipe, a keyboard that sends kWakeSignal; base/signals.h).
  void announce_by_signal(WaitHandle handle, bool announced);

  // A sleep that is not the waiter's poll, in the read of the sleeper's descriptor, which a
  // handled signal ends (signals.h): possible when every other descriptor watched is
  // announced by a signal. Just before it, may_sleep_in_read makes a wait that does not
  // sleep, and is true when that found nothing ready but the sleeper's descriptor, with a
  // timer set to send kWakeSignal at the nearest deadline; false leaves what it found for
  // ready() and revents().
  bool can_sleep_in_read(WaitHandle sleeper) const;
  bool may_sleep_in_read(WaitHandle sleeper, const PollFunction& poll = nullptr);

  // After the latest wait: whether the registration's descriptor reported anything or its
  // deadline had come, and what its descriptor reported (0 when nothing).
  bool ready(WaitHandle handle) const;
  short revents(WaitHandle handle) const;
  // Whether the registration's deadline has come, reported by a wait or not: a limit that
  // some other wait of the program slept through is still known to have passed. Holds until
  // the deadline is set again or cleared.
  bool deadline_passed(WaitHandle handle) const;

 private:
  struct Registration {
    bool used = false;
    int fd = -1;
    short events = 0;
    short revents = 0;
    bool announced = false;  // by a signal
    bool has_deadline = false;
    bool due = false;
    bool passed = false;      // a wait has found the deadline come
    int64_t deadline_ms = 0;  // on the monotonic clock
  };

  Registration* find(WaitHandle handle);
  const Registration* find(WaitHandle handle) const;

  // The registrations up to the last one in use, which is all a wait looks at.
  std::span<Registration> in_use() {
    return {registrations_.data(), static_cast<std::size_t>(end_)};
  }
  std::span<const Registration> in_use() const {
    return {registrations_.data(), static_cast<std::size_t>(end_)};
  }

  // Sets the wake timer to the nearest deadline, or stops it when there is none.
  bool set_wake_timer();

  std::array<Registration, kCapacity> registrations_{};
  int end_ = 0;  // one past the last registration in use
  // The timer that ends a sleeping read at a deadline, made at the first such sleep, and the
  // deadline it is set to (-1: none).
  timer_t wake_timer_{};
  bool wake_timer_made_ = false;
  int64_t wake_timer_ms_ = -1;
};

// The program's waiter, which the console, the monitoring loop and anything else that waits
// share.
Waiter& program_waiter();

// A slow step below the console (reaching a console server) waits through this, with its
// own registrations made, so that the keys and signals the console watches still act
// meanwhile: one wait in the program's waiter of at most limit_ms (-1: until a registration
// is ready), then false once the user has asked to stop (a key that quits, a termination
// signal) and the step should give up. The run installs what such a wait does (nullptr puts
// back the plain one: the program's waiter, and a termination signal stops).
using StoppableWait = bool (*)(int limit_ms);
void install_stoppable_wait(StoppableWait wait);
bool wait_unless_stopped(int limit_ms = -1);

}  // namespace quern
