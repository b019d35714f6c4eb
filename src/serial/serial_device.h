#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>

#include "serial/line_errors.h"

namespace quern {

// One terminal device held for a port: opened, locked against other users and in raw mode.
struct SerialDevice {
  int fd = -1;
  uid_t owner = 0;    // the device node's owner when it was opened
  termios saved{};    // the device's settings before it was opened, restored at close
  termios current{};  // the settings as the device reports them after the latest change
  uint32_t rate = 0;  // bits per second in force after the latest change; 0: not known
};

// Why the latest open_serial_device that was not reopening failed, or empty.
const char* device_failure_reason();

struct UucpLock;

// Opens the device at path for exclusive use, discards input received before (unless
// reopening: a lost device back, whose input since its opening is all wanted), and puts it
// into monitor raw mode. With lock, the device's UUCP lock is taken first and kept only when
// the device opens. 0, kSerialNoUart (no such terminal) or kSerialAlreadyOpen (another user
// holds it); on failure nothing stays open and device_failure_reason() says why, unless
// reopening, which is no serial_open of the program's.
// With required_owner, a device node owned by anyone else is left untouched: a path whose
// device went away may come back as another user's terminal (a pty number given to a new
// login), which must not be read, flushed or reconfigured.
inline constexpr uid_t kAnyOwner = static_cast<uid_t>(-1);
int16_t open_serial_device(const std::string& path, SerialDevice& device, bool reopening = false,
                           uid_t required_owner = kAnyOwner, UucpLock* lock = nullptr);

// Waits until output queued on the device has gone out.
void drain_serial_device(const SerialDevice& device);

// Restores the saved settings, releases the lock and closes the descriptor.
void close_serial_device(SerialDevice& device);

// Changes the device's settings and reads back what it kept. False when it refuses outright.
bool set_device_termios(SerialDevice& device, const termios& wanted);
// Sets a rate outside the fixed termios speeds, leaving the rest, and reads back the rate in
// force. False when the device refuses it.
bool set_device_rate(SerialDevice& device, uint32_t bits_per_second);

// Keeps "path: reason" for serial_failure_reason(), for a refusal found after opening.
void report_serial_failure(const std::string& path, const std::string& reason);
// Keeps "path: notice" for serial_open_notice(): news of the opening that the user should
// have although the line works (no UUCP lock could be made, a console server's answers that
// cannot be believed). A second notice of the same opening is added after "; ".
void report_serial_notice(const std::string& path, const std::string& notice);
const char* device_open_notice();
// Forgets the reason and the notices of the latest opening: the program opens a port anew.
void clear_serial_reports();

// The I/O address and interrupt line that the kernel records for the device, if any.
bool reported_io_address(int fd, uint16_t& address, int16_t& irq);

// The receive error counters of a UART, where the device keeps them.
bool read_error_counters(int fd, LineErrorCounts& counters);

// Reads what the device has received, PARMRK marks and all: read(2), unless a test has put
// in a reader of its own (nullptr puts read(2) back). A pty cannot deliver marks, since the
// kernel doubles every 0xFF written to it, so tests of error marks feed them here.
using DeviceReader = ssize_t (*)(int fd, void* into, size_t room);
void install_device_reader(DeviceReader reader);
ssize_t read_device(int fd, void* into, size_t room);
// Whether what read_device gives for the device holds marks: the device was opened with
// marking (a pty is not, see make_monitor_raw), or a test's reader feeds them.
bool device_marks_errors(const SerialDevice& device);

// Drives modem lines (TIOCM_DTR, TIOCM_RTS) on or off. Devices without modem lines refuse;
// that is theirs to decide, so the result is not reported.
void set_modem_lines(int fd, int lines, bool on);

}  // namespace quern
