#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>

#include "serial/line_errors.h"
#include "serial/port_settings.h"

// Where the serial service takes a port's bytes from: a line that can be opened, read
// without waiting, lost and got back, and closed. A terminal device is one kind (tty_line.h);
// a connection to a console server another (network_line.h); the service above works the
// same whatever the line behind a port is.
namespace quern {

struct LineFrameInForce {
  int16_t data_bits = 0;
  int16_t parity = 0;
  int16_t stop_bits = 0;
};

class LineSource {
 public:
  // What read() gives when it has no bytes to give.
  static constexpr int32_t kNothingWaiting = -1;
  static constexpr int32_t kLineLost = -2;

  virtual ~LineSource() = default;

  // Takes the line for the program; kSerialOk or a status (serial_status.h), with the reason
  // for the user in serial_failure_reason().
  virtual int16_t open() = 0;
  // Gives the line the format, which check_line_params accepted, with baud (bits per second)
  // in place of line.baud when it is not 0. A lost line takes it when it comes back. False
  // when the line refuses it, with the reason for serial_failure_reason() where it has one.
  virtual bool set_format(const LineParams& line, int32_t baud) = 0;
  // The rate in force, in bits per second, as the line reports it; 0 when it tells none or
  // is lost.
  virtual int32_t rate() const = 0;
  // Data bits, parity and stop bits in force (LineParams codes; 3 stop bits for one and a
  // half), where the line reports them otherwise than by its settings (a console server's
  // confirmation); false when it tells none.
  virtual bool frame(LineFrameInForce& /*frame*/) const { return false; }

  // Never waits: the number of bytes put at into, at most room (0 when what came was only
  // error marks); kNothingWaiting; or kLineLost when the line has just gone: from then on
  // lost() holds until try_return() brings it back.
  virtual int32_t read(uint8_t* into, int32_t room) = 0;
  // Whether the line can wait for its bytes in the read itself (a terminal device that is
  // there), and that read: as read(), but asleep until bytes come or a handled signal ends
  // the sleep (base/signals.h), once ready_to_sleep() has said, with the sleep prepared, that
  // nothing else needs the program. kNothingWaiting when it did not sleep or woke without
  // bytes.
  virtual bool can_sleep_in_read() const { return false; }
  virtual int32_t sleep_in_read(uint8_t* /*into*/, int32_t /*room*/,
                                bool (* /*ready_to_sleep*/)()) {
    return kNothingWaiting;
  }
  virtual bool lost() const = 0;
  // While lost: gets the line back, with its format, if a try is due now; true when it is
  // back. Modem lines are the caller's to set again.
  virtual bool try_return() = 0;

  // What to wait on before reading: the line's descriptor, or while it is lost the one
  // that announces its return (-1 when there is none), and for which events (a connection
  // being made waits to be writable). note_readable() reports that it is ready.
  virtual int wait_descriptor() const = 0;
  virtual short wait_events() const { return POLLIN; }
  virtual void note_readable() = 0;
  // While lost: milliseconds until the next try is due (0: now); -1 while the line is there.
  virtual int retry_delay_ms() const = 0;

  // Switches modem lines (TIOCM_DTR, TIOCM_RTS) on or off; a line without them ignores it.
  virtual void drive_modem_lines(int lines, bool on) = 0;
  virtual LineErrorCounts error_counts() const = 0;
  // The I/O address and interrupt line the system records for the line, if any.
  virtual bool reported_io_address(uint16_t& address, int16_t& irq) const = 0;

  // Lets queued output go out, gives the line back its own settings and releases it.
  virtual void close() = 0;
};

// The line a port's name stands for: a line on another machine for an rfc2217:// or tcp://
// address (network_line.h), else the terminal device at that path. With wait_if_absent, one
// that is not there when it is opened (no device at the path, a server that does not take the
// connection) opens as lost, and comes when it is there, as a lost line comes back.
std::unique_ptr<LineSource> make_line_source(const std::string& name, bool wait_if_absent = false);

}  // namespace quern
