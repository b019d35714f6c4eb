/*
 * Multiplexes descriptors and deadlines over one poll call, both kept in a fixed table whose index
 * is the handle. A wait clears the previous results, polls, then copies back what was reported and
 * marks the deadlines that have come, for ready() and revents() to read until the next wait. For a
 * sleep inside a read, may_sleep_in_read polls without sleeping and sets a POSIX timer instead.
 * The free functions at the end share one process-wide waiter and a replaceable wait function.
 */
#include "base/waiter.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/monotonic_clock.h"
#include "base/signals.h"

namespace quern {

Waiter::~Waiter() {
  if (wake_timer_made_) timer_delete(wake_timer_);
}

void Waiter::forget_all() {
  registrations_ = {};
  end_ = 0;
}

// The lowest free slot is taken, so a removed handle's number is given out again, and an old copy
// of it would act on the new registration.
WaitHandle Waiter::add() {
  for (int i = 0; i < kCapacity; ++i) {
    if (!registrations_[i].used) {
      registrations_[i] = Registration{};
      registrations_[i].used = true;
      end_ = std::max(end_, i + 1);
      return i;
    }
  }
  return -1;
}

// Handles are indexes, so slots never move; only free ones at the tail are cut off. With 0, 1 and
// 2 in use, removing 1 leaves end_ at 3, and removing 2 then brings it to 1.
void Waiter::remove(WaitHandle handle) {
  if (Registration* r = find(handle)) *r = Registration{};
  while (end_ > 0 && !registrations_[end_ - 1].used) --end_;
}

void Waiter::watch(WaitHandle handle, int fd, short events) {
  if (Registration* r = find(handle)) {
    r->fd = fd;
    r->events = events;
  }
}

void Waiter::set_deadline_in(WaitHandle handle, int64_t ms) {
  if (Registration* r = find(handle)) {
    r->has_deadline = true;
    r->passed = false;
    r->deadline_ms = monotonic_ms() + std::max<int64_t>(ms, 0);
  }
}

void Waiter::clear_deadline(WaitHandle handle) {
  if (Registration* r = find(handle)) {
    r->has_deadline = false;
    r->passed = false;
  }
}

int Waiter::timeout_ms() const {
  int64_t nearest = -1;
  const int64_t now = monotonic_ms();
  for (const Registration& r : in_use()) {
    if (!r.used || !r.has_deadline) continue;
    const int64_t left = std::max<int64_t>(r.deadline_ms - now, 0);
    if (nearest < 0 || left < nearest) nearest = left;
  }
  return static_cast<int>(std::min<int64_t>(nearest, INT_MAX));
}

void Waiter::wait(int limit_ms, const PollFunction& poll_function) {
  pollfd fds[kCapacity];
  int owner[kCapacity];
  nfds_t count = 0;
  for (int i = 0; i < end_; ++i) {
    Registration& r = registrations_[i];
    r.revents = 0;
    r.due = false;
    if (r.used && r.fd >= 0) {
      // The polled array has no gaps, so owner leads each entry back to its slot.
      owner[count] = i;
      fds[count++] = pollfd{r.fd, r.events, 0};
    }
  }
  int timeout = timeout_ms();
  // Negative means no limit on either side, so a plain minimum would not do: timeout -1 with limit
  // 50 gives 50, timeout 20 with limit -1 stays 20.
  if (limit_ms >= 0 && (timeout < 0 || limit_ms < timeout)) timeout = limit_ms;

  const int ready = poll_function ? poll_function(fds, count, timeout) : poll(fds, count, timeout);
  if (ready > 0) {
    for (nfds_t i = 0; i < count; ++i) registrations_[owner[i]].revents = fds[i].revents;
  }
  const int64_t now = monotonic_ms();
  for (Registration& r : in_use()) {
    if (r.used && r.has_deadline && now >= r.deadline_ms) {
      r.due = true;
      r.passed = true;
      // Left set, a deadline that has come would make the timeout of every later wait 0; passed
      // keeps the fact for deadline_passed.
      r.has_deadline = false;
    }
  }
}

void Waiter::announce_by_signal(WaitHandle handle, bool announced) {
  if (Registration* r = find(handle)) r->announced = announced;
}

bool Waiter::can_sleep_in_read(WaitHandle sleeper) const {
  if (find(sleeper) == nullptr) return false;
  for (int i = 0; i < end_; ++i) {
    const Registration& r = registrations_[i];
    if (i != sleeper && r.used && r.fd >= 0 && !r.announced) return false;
  }
  return true;
}

bool Waiter::may_sleep_in_read(WaitHandle sleeper, const PollFunction& poll_function) {
  wait(0, poll_function);
  for (int i = 0; i < end_; ++i) {
    const Registration& r = registrations_[i];
    // Input for the sleeper itself is no obstacle, since its read takes it, but a due deadline is
    // one even on the sleeper's own registration.
    if (r.due || (r.revents != 0 && i != sleeper)) return false;
  }
  return set_wake_timer();
}

bool Waiter::set_wake_timer() {
  int64_t nearest = -1;
  for (const Registration& r : in_use()) {
    if (r.used && r.has_deadline && (nearest < 0 || r.deadline_ms < nearest)) {
      nearest = r.deadline_ms;
    }
  }
  if (nearest == wake_timer_ms_) return true;
  if (!wake_timer_made_) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kWakeSignal;
    if (timer_create(CLOCK_MONOTONIC, &event, &wake_timer_) != 0) return false;
    wake_timer_made_ = true;
  }
  // The deadlines are on monotonic_ms()'s clock: an absolute time on it, or 0 to stop.
  itimerspec when{};
  if (nearest >= 0) {
    when.it_value.tv_sec = static_cast<time_t>(nearest / 1000);
    when.it_value.tv_nsec = static_cast<long>(nearest % 1000) * 1'000'000;
    // An all-zero it_value would stop the timer, so a deadline at 0 ms is moved by one nanosecond.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  // With an absolute time, a deadline that came since the poll expires at once instead of being
  // missed.
  if (timer_settime(wake_timer_, TIMER_ABSTIME, &when, nullptr) != 0) return false;
  wake_timer_ms_ = nearest;
  return true;
}

bool Waiter::ready(WaitHandle handle) const {
  const Registration* r = find(handle);
  return r != nullptr && (r->revents != 0 || r->due);
}

short Waiter::revents(WaitHandle handle) const {
  const Registration* r = find(handle);
  return r != nullptr ? r->revents : short{0};
}

bool Waiter::deadline_passed(WaitHandle handle) const {
  const Registration* r = find(handle);
  return r != nullptr && (r->passed || (r->has_deadline && monotonic_ms() >= r->deadline_ms));
}

Waiter::Registration* Waiter::find(WaitHandle handle) {
  if (handle < 0 || handle >= kCapacity || !registrations_[handle].used) return nullptr;
  return &registrations_[handle];
}

const Waiter::Registration* Waiter::find(WaitHandle handle) const {
  if (handle < 0 || handle >= kCapacity || !registrations_[handle].used) return nullptr;
  return &registrations_[handle];
}

Waiter& program_waiter() {
  // Never destroyed: an exit handler may still wait for a frame to go out.
  static Waiter* const waiter = new Waiter;
  return *waiter;
}

namespace {
StoppableWait stoppable_wait = nullptr;
}

void install_stoppable_wait(StoppableWait wait) { stoppable_wait = wait; }

// An installed function replaces all of this, the signal checks included. The first check avoids
// sleeping after a signal already recorded, the second catches one that came during the wait.
bool wait_unless_stopped(int limit_ms) {
  if (stoppable_wait != nullptr) return stoppable_wait(limit_ms);
  if (recorded_termination_signal() != 0) return false;
  program_waiter().wait(limit_ms);
  return recorded_termination_signal() == 0;
}

}  // namespace quern
