#include "serial/serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/real_path.h"
#include "serial/device_list.h"
#include "serial/line_rate.h"
#include "serial/line_termios.h"
#include "serial/serial_status.h"
#include "serial/uucp_lock.h"

namespace quern {

namespace {

// However long the path, the reason after it is kept whole.
std::string failure_reason;
std::string open_notice;
bool quiet_failures = false;

// Kept for the caller to show: the screen may be up while the device is opened.
void report(const std::string& path, const char* reason) {
  if (quiet_failures) return;
  failure_reason = path + ": " + reason;
}

int16_t fail(SerialDevice& device, const std::string& path, int16_t status, const char* reason,
             bool exclusive = false) {
  report(path, reason);
  // Exclusive mode is cleared only when this service set it, never another holder's.
  if (exclusive) static_cast<void>(ioctl(device.fd, TIOCNXCL));
  if (device.fd >= 0) static_cast<void>(close(device.fd));
  device.fd = -1;
  return status;
}

// True when the device has every setting asked for apart from the character format.
bool kept_all_it_can(const termios& now, const termios& wanted) {
  constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR;
  return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag &&
         now.c_lflag == wanted.c_lflag && (now.c_cflag & ~kFormat) == (wanted.c_cflag & ~kFormat) &&
         cfgetispeed(&now) == cfgetispeed(&wanted) && cfgetospeed(&now) == cfgetospeed(&wanted) &&
         now.c_cc[VMIN] == wanted.c_cc[VMIN] && now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// Whether the device is the terminal the program runs in: /dev/tty, which always names the
// controlling terminal, or the device behind standard input or output. Monitoring it would
// take the user's keystrokes for received data and set the terminal's modes under the
// screen; written to, it would get the frames.
bool is_own_terminal(const struct stat& device) {
  if (device.st_rdev == makedev(5, 0)) return true;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat own {};
    if (fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == device.st_rdev) {
      return true;
    }
  }
  return false;
}

// A pty's slave gets what its master writes, byte for byte: nothing on the way can garble a
// byte or send a break, so marking would find nothing. Unmarked, the kernel moves a pty's
// bytes in bulk rather than one at a time, which lets a fast writer through at several
// times the rate.
bool can_receive_errors(const struct stat& device) {
  const unsigned int kind = major(device.st_rdev);
  const bool pty =
      kind == PTY_SLAVE_MAJOR ||
      (kind >= UNIX98_PTY_SLAVE_MAJOR && kind < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
  return !pty;
}

// The refusal of a device that another program holds, naming it where its flock shows who.
std::string in_use(const std::string& path) {
  const pid_t holder = flock_holder_pid(path, "/proc/locks");
  // This program itself: another of its ports has the device.
  if (holder <= 0 || holder == getpid()) return "in use by another program";
  return "in use by another program (" + describe_process(holder) + ")";
}

bool in_group(gid_t id) {
  if (getegid() == id) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(
      std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), id) != groups.end();
}

std::string group_name(gid_t id) {
  struct group* found = nullptr;
  struct group entry {};
  // On the heap: inlined into the opening of every device, a buffer here would deepen its
  // stack by 4 KiB for a refusal that few runs meet.
  std::vector<char> buffer(4096);
  if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(id);
}

// The refusal of a device the user may not open. Serial devices are usually their group's to
// use (dialout on Debian): where the group may read and write it and the user is not in it,
// the refusal says how to join. Membership comes with a new login, which a user just added
// has not had yet.
std::string permission_refusal(const std::string& path) {
  std::string reason = std::strerror(EACCES);
  struct stat status {};
  constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
  if (stat(path.c_str(), &status) != 0 || (status.st_mode & kGroupReadWrite) != kGroupReadWrite ||
      status.st_uid == geteuid() || in_group(status.st_gid)) {
    return reason;
  }
  const std::string group = group_name(status.st_gid);
  return reason + " (the device is group " + group + "'s, and you are not in it: sudo adduser " +
         "$USER " + group + ", then log in again)";
}

}  // namespace

const char* device_failure_reason() { return failure_reason.c_str(); }

void report_serial_failure(const std::string& path, const std::string& reason) {
  report(path, reason.c_str());
}

void report_serial_notice(const std::string& path, const std::string& notice) {
  if (quiet_failures) return;
  open_notice += (open_notice.empty() ? "" : "; ") + path + ": " + notice;
}

const char* device_open_notice() { return open_notice.c_str(); }

void clear_serial_reports() {
  failure_reason.clear();
  open_notice.clear();
}

namespace {

// Opens the device that path (the name given, which the messages use) led to when its lock
// was taken: resolved.
int16_t open_device(const std::string& path, const char* resolved, SerialDevice& device,
                    bool reopening, uid_t required_owner) {
  // O_NONBLOCK also keeps open() from waiting for carrier on a modem line.
  device.fd = open(resolved, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device.fd < 0) {
    const int error = errno;
    // EBUSY is a terminal that another program holds in exclusive mode.
    if (error == EBUSY) return fail(device, path, kSerialAlreadyOpen, in_use(path).c_str());
    if (error == EACCES) return fail(device, path, kSerialNoUart, permission_refusal(path).c_str());
    return fail(device, path, kSerialNoUart, std::strerror(error));
  }
  if (!isatty(device.fd)) return fail(device, path, kSerialNoUart, "not a terminal device");
  struct stat status {};
  if (fstat(device.fd, &status) != 0)
    return fail(device, path, kSerialNoUart, std::strerror(errno));
  if (is_own_terminal(status)) {
    return fail(device, path, kSerialNoUart, "is the terminal Quern runs in");
  }
  device.owner = status.st_uid;
  if (required_owner != kAnyOwner && status.st_uid != required_owner) {
    return fail(device, path, kSerialNoUart, "now belongs to another user");
  }
  if (flock(device.fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return fail(device, path, kSerialAlreadyOpen, in_use(path).c_str());
    return fail(device, path, kSerialNoUart, std::strerror(error));
  }
  // Keeps out openers that do not take the lock; the superuser is not kept out by it.
  static_cast<void>(ioctl(device.fd, TIOCEXCL));
  if (tcgetattr(device.fd, &device.saved) != 0) {
    return fail(device, path, kSerialNoUart, std::strerror(errno), true);
  }
  termios raw = device.saved;
  make_monitor_raw(raw, can_receive_errors(status));
  if (!set_device_termios(device, raw)) {
    const int error = errno;
    // A refusal may still have changed part of the settings.
    tcsetattr(device.fd, TCSANOW, &device.saved);
    return fail(device, path, kSerialNoUart, std::strerror(error), true);
  }
  // Flushed only now, so nothing received under the old settings (unmarked) remains. A
  // device that comes back may have started sending the moment it was opened: nothing of
  // that is thrown away.
  if (!reopening) static_cast<void>(tcflush(device.fd, TCIFLUSH));
  return kSerialOk;
}

}  // namespace

int16_t open_serial_device(const std::string& path, SerialDevice& device, bool reopening,
                           uid_t required_owner, UucpLock* lock) {
  device = SerialDevice{};
  quiet_failures = reopening;
  if (!reopening) failure_reason.clear();
  // The device the path leads to now is the one locked and opened, even if the path changes
  // meanwhile: a link whose device is gone leads nowhere, and its own name must never be
  // taken for the device's (a returning device relinked just then would be locked under the
  // link's name, which every link of that name in any directory shares).
  const std::string resolved = real_path(path);
  if (resolved.empty()) {
    const int error = errno;
    if (error == EACCES) return fail(device, path, kSerialNoUart, permission_refusal(path).c_str());
    return fail(device, path, kSerialNoUart, std::strerror(error));
  }
  // Taken before the device is opened at all: opening alone may drive its modem lines.
  std::string refusal;
  std::string notice;
  const bool locked = lock == nullptr || take_uucp_lock(path, *lock, refusal, notice);
  if (!notice.empty()) report_serial_notice(path, notice);
  if (!locked) {
    report(path, refusal.c_str());
    return kSerialAlreadyOpen;
  }
  const int16_t status = open_device(path, resolved.c_str(), device, reopening, required_owner);
  if (status != kSerialOk && lock != nullptr) release_uucp_lock(*lock);
  return status;
}

// At the end of a device's use a refusal changes nothing: the descriptor is let go anyway, so
// these results are not looked at.
void drain_serial_device(const SerialDevice& device) {
  if (device.fd >= 0) static_cast<void>(tcdrain(device.fd));
}

void close_serial_device(SerialDevice& device) {
  if (device.fd < 0) return;
  static_cast<void>(tcsetattr(device.fd, TCSANOW, &device.saved));
  static_cast<void>(ioctl(device.fd, TIOCNXCL));
  static_cast<void>(flock(device.fd, LOCK_UN));
  static_cast<void>(close(device.fd));
  device.fd = -1;
}

bool set_device_termios(SerialDevice& device, const termios& wanted) {
  if (tcsetattr(device.fd, TCSANOW, &wanted) != 0) {
    // The C library reports EINVAL when the device took the request but kept its own
    // character size or parity (as a pty does); that is the device's business.
    termios now{};
    if (errno != EINVAL || tcgetattr(device.fd, &now) != 0 || !kept_all_it_can(now, wanted)) {
      return false;
    }
  }
  // What the device kept may differ from what was asked (a pty keeps 8 data bits and no
  // parity); that is no failure, only what the service works with from now on.
  if (tcgetattr(device.fd, &device.current) != 0) device.current = wanted;
  device.rate = line_rate(device.fd);
  return true;
}

bool set_device_rate(SerialDevice& device, uint32_t bits_per_second) {
  if (!set_line_rate(device.fd, bits_per_second)) return false;
  if (tcgetattr(device.fd, &device.current) != 0) return false;
  device.rate = line_rate(device.fd);
  return true;
}

bool reported_io_address(int fd, uint16_t& address, int16_t& irq) {
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
  // Memory-mapped UARTs report port 0; an address beyond 16 bits is no PC I/O port either.
  if (info.port == 0 || info.port > 0xFFFF) return false;
  address = static_cast<uint16_t>(info.port);
  irq = static_cast<int16_t>(info.irq);
  return true;
}

bool read_error_counters(int fd, LineErrorCounts& counters) {
  serial_icounter_struct icount{};
  if (ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
  counters.framing = static_cast<uint32_t>(icount.frame);
  counters.parity = static_cast<uint32_t>(icount.parity);
  counters.overrun = static_cast<uint32_t>(icount.overrun);
  counters.breaks = static_cast<uint32_t>(icount.brk);
  counters.dropped = static_cast<uint32_t>(icount.buf_overrun);
  return true;
}

namespace {
DeviceReader device_reader = nullptr;
}

void install_device_reader(DeviceReader reader) { device_reader = reader; }

bool device_marks_errors(const SerialDevice& device) {
  return device_reader != nullptr || (device.current.c_iflag & PARMRK) != 0;
}

ssize_t read_device(int fd, void* into, size_t room) {
  return device_reader != nullptr ? device_reader(fd, into, room) : ::read(fd, into, room);
}

void set_modem_lines(int fd, int lines, bool on) {
  if (fd < 0 || lines == 0) return;
  static_cast<void>(ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines));
}

}  // namespace quern
