#include "serial/device_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/monotonic_clock.h"

namespace quern {

namespace {

// A device node appears (mknod, a link made), is renamed into place (a link re-pointed
// atomically) or has its rights set after it appeared (udev).
constexpr uint32_t kEntryEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB;

}  // namespace

void DeviceWatch::start(const std::string& path) {
  stop();
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory_ = std::string(".");
    name_ = path;
  } else {
    directory_ = std::string(path.data(), slash == 0 ? 1 : slash);
    name_ = std::string(path.data() + slash + 1, path.size() - slash - 1);
  }
  // Without inotify the timed retry alone brings the device back.
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  add_watch();
  next_retry_ms_ = monotonic_ms() + kDeviceRetryDelayMs;
  readable_ = false;
  active_ = true;
}

void DeviceWatch::stop() {
  if (inotify_fd_ >= 0) close(inotify_fd_);
  inotify_fd_ = -1;
  watch_ = -1;
  readable_ = false;
  active_ = false;
}

void DeviceWatch::add_watch() {
  if (inotify_fd_ < 0 || watch_ >= 0) return;
  watch_ = inotify_add_watch(inotify_fd_, directory_.c_str(), kEntryEvents);
}

bool DeviceWatch::entry_changed() {
  if (inotify_fd_ < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(inotify_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      if ((event.mask & IN_Q_OVERFLOW) != 0) changed = true;
      // The directory itself has gone: it is watched again once it is back.
      if ((event.mask & IN_IGNORED) != 0) watch_ = -1;
      if ((event.mask & kEntryEvents) != 0 && event.len > 0 && name_ == name) changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return changed;
}

bool DeviceWatch::attempt_due() {
  if (!active_) return false;
  bool due = false;
  if (readable_) {
    readable_ = false;
    due = entry_changed();
  }
  const int64_t now = monotonic_ms();
  if (now >= next_retry_ms_) due = true;
  if (due) {
    add_watch();
    next_retry_ms_ = now + kDeviceRetryDelayMs;
  }
  return due;
}

int DeviceWatch::retry_delay_ms() const {
  if (!active_) return -1;
  const int64_t left = next_retry_ms_ - monotonic_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace quern
