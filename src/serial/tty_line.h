#pragma once

#include <string>

#include "serial/device_watch.h"
#include "serial/line_source.h"
#include "serial/parmrk_decoder.h"
#include "serial/serial_device.h"
#include "serial/uucp_lock.h"

namespace quern {

// A line on a terminal device (a UART, a USB adapter, a pty): held for exclusive use in raw
// mode, its errors taken from PARMRK marks and the kernel's counters. When the device goes
// (hang-up, unplugged) it is closed at once, its UUCP lock let go, and its path watched
// until it comes back.
class TtyLine final : public LineSource {
 public:
  // With wait_if_absent, a path that leads to nothing at open() is watched as a lost
  // device's is, and the device taken when it appears, whoever owns it.
  explicit TtyLine(std::string path, bool wait_if_absent = false)
      : path_(std::move(path)), wait_if_absent_(wait_if_absent) {}
  ~TtyLine() override { close(); }
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  int16_t open() override;
  bool set_format(const LineParams& line, int32_t baud) override;
  int32_t rate() const override;
  int32_t read(uint8_t* into, int32_t room) override;
  bool can_sleep_in_read() const override { return !lost_; }
  int32_t sleep_in_read(uint8_t* into, int32_t room, bool (*ready_to_sleep)()) override;
  bool lost() const override { return lost_; }
  bool try_return() override;
  int wait_descriptor() const override { return lost_ ? watch_.descriptor() : device_.fd; }
  void note_readable() override;
  int retry_delay_ms() const override { return lost_ ? watch_.retry_delay_ms() : -1; }
  void drive_modem_lines(int lines, bool on) override;
  LineErrorCounts error_counts() const override { return errors_; }
  bool reported_io_address(uint16_t& address, int16_t& irq) const override;
  void close() override;

 private:
  int32_t take(uint8_t* into, int32_t room);
  void mark_lost();
  void count_errors();

  std::string path_;
  const bool wait_if_absent_;
  SerialDevice device_;
  UucpLock lock_;    // held while the device is open
  uid_t owner_ = 0;  // of the device node first opened; a returning device must have the same
  bool lost_ = false;
  DeviceWatch watch_;
  bool format_set_ = false;
  LineParams format_{};  // as set_format last applied it, for a returning device
  int32_t baud_ = 0;
  // The device's status flags while a read may sleep (O_NONBLOCK off), -1 while it never
  // waits: a read that is not to sleep turns it back first.
  int sleeping_flags_ = -1;
  ParmrkDecoder decoder_;
  bool has_counters_ = false;
  LineErrorCounts counters_;  // the kernel's, at the latest read
  LineErrorCounts errors_;
};

}  // namespace quern
