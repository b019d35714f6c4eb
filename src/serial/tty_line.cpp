#include "serial/tty_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/signals.h"
#include "serial/line_termios.h"
#include "serial/serial_status.h"
#include "serial/uucp_lock.h"

namespace quern {

int16_t TtyLine::open() {
  struct stat status_of_path {};
  if (wait_if_absent_ && stat(path_.c_str(), &status_of_path) != 0 && errno == ENOENT) {
    owner_ = kAnyOwner;
    lost_ = true;
    watch_.start(path_);
    return kSerialOk;
  }
  const int16_t status = open_serial_device(path_, device_, false, kAnyOwner, &lock_);
  if (status != kSerialOk) return status;
  owner_ = device_.owner;
  has_counters_ = read_error_counters(device_.fd, counters_);
  return kSerialOk;
}

namespace {

// The line format, and a rate outside the fixed speeds after it.
bool set_line(SerialDevice& device, const LineParams& line, int32_t baud) {
  termios wanted = device.current;
  apply_line_params(line, wanted, baud);
  if (!set_device_termios(device, wanted)) return false;
  speed_t fixed{};
  return baud == 0 || standard_speed(baud, fixed) ||
         set_device_rate(device, static_cast<uint32_t>(baud));
}

}  // namespace

bool TtyLine::set_format(const LineParams& line, int32_t baud) {
  if (!lost_ && !set_line(device_, line, baud)) {
    const int error = errno;
    if (baud != 0) {
      report_serial_failure(
          path_, "baud rate " + std::to_string(baud) + " is refused: " + std::strerror(error));
    }
    return false;
  }
  format_ = line;
  baud_ = baud;
  format_set_ = true;
  return true;
}

int32_t TtyLine::rate() const { return lost_ ? 0 : static_cast<int32_t>(device_.rate); }

int32_t TtyLine::read(uint8_t* into, int32_t room) {
  if (sleeping_flags_ >= 0) {
    fcntl(device_.fd, F_SETFL, sleeping_flags_ | O_NONBLOCK);
    sleeping_flags_ = -1;
  }
  return take(into, room);
}

// The descriptor blocks from here on (until a read that must not wait), and is named as
// sleeping before the last look at everything else: a signal after that look ends the read
// however near it comes to the read's start.
int32_t TtyLine::sleep_in_read(uint8_t* into, int32_t room, bool (*ready_to_sleep)()) {
  if (sleeping_flags_ < 0) {
    const int flags = fcntl(device_.fd, F_GETFL);
    if (flags < 0 || fcntl(device_.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return kNothingWaiting;
    sleeping_flags_ = flags & ~O_NONBLOCK;
  }
  set_sleeping_read(device_.fd, sleeping_flags_);
  const int32_t got = ready_to_sleep() ? take(into, room) : kNothingWaiting;
  set_sleeping_read(-1, 0);
  // A signal that ended the sleep, or came just after it, left the descriptor non-blocking.
  if (sleeping_read_ended()) sleeping_flags_ = -1;
  return got;
}

int32_t TtyLine::take(uint8_t* into, int32_t room) {
  ssize_t got;
  do {
    got = read_device(device_.fd, into, static_cast<size_t>(room));
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingWaiting;
  if (got <= 0) {
    // 0 (hang-up) or an error such as EIO: retrying would only spin.
    mark_lost();
    return kLineLost;
  }
  const std::size_t kept = device_marks_errors(device_)
                               ? decoder_.decode(into, static_cast<std::size_t>(got))
                               : static_cast<std::size_t>(got);
  count_errors();
  return static_cast<int32_t>(kept);
}

void TtyLine::mark_lost() {
  lost_ = true;
  // Closed at once: while a descriptor holds it, the kernel gives a returning device another
  // name (a USB adapter plugged in again becomes the next ttyUSB). Its lock goes with it: the
  // name may be given to another device meanwhile (a pty number), and the path may lead to
  // another name when it is back. The lock is taken again for whatever comes back.
  release_uucp_lock(lock_);
  close_serial_device(device_);
  sleeping_flags_ = -1;
  decoder_.reset();
  watch_.start(path_);
}

// The same opening as the first, then the format the line had.
bool TtyLine::try_return() {
  if (!lost_ || !watch_.attempt_due()) return false;
  SerialDevice device;
  // A program that has locked the returning device meanwhile keeps it.
  if (open_serial_device(path_, device, true, owner_, &lock_) != kSerialOk) return false;
  if (format_set_ && !set_line(device, format_, baud_)) {
    release_uucp_lock(lock_);
    close_serial_device(device);
    return false;
  }
  watch_.stop();
  device_ = device;
  owner_ = device.owner;
  lost_ = false;
  has_counters_ = read_error_counters(device_.fd, counters_);
  return true;
}

void TtyLine::note_readable() {
  if (lost_) watch_.note_readable();
}

void TtyLine::count_errors() {
  const ParmrkMarks marks = decoder_.take_marks();
  uint32_t framing = 0, parity = 0, breaks = 0;
  LineErrorCounts now;
  if (has_counters_ && read_error_counters(device_.fd, now)) {
    // Unsigned differences: the kernel's counters wrap.
    framing = now.framing - counters_.framing;
    parity = now.parity - counters_.parity;
    breaks = now.breaks - counters_.breaks;
    errors_.overrun += now.overrun - counters_.overrun;
    errors_.dropped += now.dropped - counters_.dropped;
    counters_ = now;
  }
  // The marks and the counters see the same errors; the counters tell their kind, which a
  // mark alone does not (parity or framing).
  breaks = std::max(breaks, marks.breaks);
  if (marks.errors != 0 && framing == 0 && parity == 0) {
    (format_set_ && format_.parity != 0 ? parity : framing) = marks.errors;
  }
  errors_.framing += framing;
  errors_.parity += parity;
  errors_.breaks += breaks;
}

void TtyLine::drive_modem_lines(int lines, bool on) {
  if (!lost_) set_modem_lines(device_.fd, lines, on);
}

bool TtyLine::reported_io_address(uint16_t& address, int16_t& irq) const {
  return !lost_ && quern::reported_io_address(device_.fd, address, irq);
}

void TtyLine::close() {
  if (!lost_) drain_serial_device(device_);
  watch_.stop();
  // The lock goes first: once the device is closed its name may be given to another device
  // (a pty number), which must not meet a lock of this program's on the way.
  release_uucp_lock(lock_);
  close_serial_device(device_);
  sleeping_flags_ = -1;
  lost_ = false;
}

}  // namespace quern
