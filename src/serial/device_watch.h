#pragma once

#include <cstdint>
#include <string>

namespace quern {

// How often a lost device's path is tried again when nothing announces its return.
inline constexpr int kDeviceRetryDelayMs = 1000;

// Watches for the path of a device that has gone to come back, without spinning: an inotify
// watch on the path's directory tells when its entry is created, moved in or changed, and a
// slow retry covers directories that tell nothing (devpts, a link whose target lives
// elsewhere, a directory that has gone as well).
//
// A plain value: it holds a descriptor only between start() and stop().
struct DeviceWatch {
  // Begins watching; the first timed retry falls due one delay from now.
  void start(const std::string& path);
  void stop();
  bool active() const { return active_; }

  // The descriptor that becomes readable when the directory reports a change, or -1.
  int descriptor() const { return inotify_fd_; }
  // The descriptor has been seen readable: the next attempt_due() reads its reports.
  void note_readable() { readable_ = true; }
  // Whether trying to open the path is worth it now: its entry changed, or the retry is
  // due. A true answer starts the next retry delay.
  bool attempt_due();
  // Milliseconds until the next timed retry (0 when due), -1 when not watching.
  int retry_delay_ms() const;

 private:
  bool entry_changed();
  void add_watch();

  bool active_ = false;
  bool readable_ = false;
  int inotify_fd_ = -1;
  int watch_ = -1;
  int64_t next_retry_ms_ = 0;
  std::string directory_;
  std::string name_;
};

}  // namespace quern
