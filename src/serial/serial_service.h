#pragma once

#include <cstdint>

#include "serial/line_source.h"
#include "serial/port_settings.h"
#include "serial/serial_status.h"

// The serial port service: ports 1-4, each mapped to a line (line_source.h; a terminal device
// named as port_devices.h says), received in the background by the kernel and handed out
// from the service's own receive ring, a byte or a run of bytes at a time.
namespace quern {

// Bits of the events word, gathered between two reads and cleared by each read.
inline constexpr uint16_t kEventRxLost = 0x0001;  // bytes lost: ring, kernel or device gone
inline constexpr uint16_t kEventParity = 0x0002;
inline constexpr uint16_t kEventOverrun = 0x0004;
inline constexpr uint16_t kEventFraming = 0x0008;
inline constexpr uint16_t kEventBreak = 0x0010;
// XON and XOFF are the kernel's to obey (IXON) and never reach the service, so no bit
// reports them.

// Ports 1-4 are the PC's COM ports. A run with several lines has up to kMostPorts of them, the
// others named with name_port_device (port_devices.h), once it has asked for them.
inline constexpr int16_t kMostPorts = 8;
void serial_use_ports(int16_t count);  // 4 to kMostPorts

int16_t serial_open(int16_t port, int16_t rx_size, int16_t tx_size, int16_t irq,
                    uint16_t base_address);
// Whether serial_open takes a line that is not there (no device at its path yet, a console
// server that does not take the connection) as one that is lost, to be waited for as a lost
// line is, instead of refusing it. Off until set.
void serial_wait_for_absent_lines(bool wait);
int16_t serial_set_line(int16_t port, const LineParams& line);
// The same with a rate in bits per second in place of line.baud (when baud is not 0): any
// positive rate, which the device may refuse or round. serial_line_rate tells the rate in
// force.
int16_t serial_set_line_rate(int16_t port, const LineParams& line, int32_t baud);
// The rate in force on the port's line, in bits per second, as the line reports it; 0 when
// it tells none, the line is lost or the port is not open.
int32_t serial_line_rate(int16_t port);
// The data bits, parity and stop bits in force where the line reports them (a console
// server's confirmation); false when it tells none or the port is not open.
bool serial_line_frame(int16_t port, LineFrameInForce& frame);
int16_t serial_set_flow_lines(int16_t port, int16_t rts_flow, int16_t dtr_flow);
// Never waits: 0 with one byte in ch, 10 when nothing is waiting.
int16_t serial_read_char(int16_t port, uint8_t& ch, int16_t& waiting, uint16_t& events);
// The same for up to room bytes at once: 0 with count (at least 1) bytes in chars, in the
// order received, 10 when nothing is waiting. The events are those gathered since the last
// read, whichever byte they came with.
int16_t serial_read_chars(int16_t port, uint8_t* chars, int16_t room, int16_t& count,
                          int16_t& waiting, uint16_t& events);
int16_t serial_close(int16_t port);
// Why the latest serial_open could not take its device, with the device's path (for
// example "/dev/ttyS0: Permission denied"); empty after a successful open.
const char* serial_failure_reason();
// What the latest serial_open and setting of its line found that the user should know
// although the port works, with the device's path or address (for example "/dev/ttyS0: no
// UUCP lock: ..."); empty when nothing.
const char* serial_open_notice();

struct SerialPortInfo {
  uint16_t base_address;
  int16_t irq;
};
int16_t serial_port_info(int16_t port, SerialPortInfo& info);

// The UART's modem control register (base address + 4) as the program sees it: bit 0 DTR,
// bit 1 RTS, bit 3 OUT2. Writing it drives the device's modem lines bit by bit.
uint8_t serial_read_modem_control(uint16_t register_address);
void serial_write_modem_control(uint16_t register_address, uint8_t value);
// The port's register image: live while it is open, afterwards as serial_close left it.
uint8_t serial_last_modem_control(int16_t port);

// For the monitoring loop's idle wait: the descriptor to watch (-1 when there is none), and
// the report that it has become readable. Between such a report and the next empty read the
// service does not ask the device again, so an idle pass costs no system call.
//
// A device that has gone (kEventRxLost) is opened again on a later read once its path is
// back, with the same line format and modem lines; meanwhile the descriptor is the one that
// announces the path's return, and serial_retry_delay_ms gives the longest the wait may last
// before the path should be tried again (-1 while the device is there).
int serial_wait_descriptor(int16_t port);
short serial_wait_events(int16_t port);  // POLLIN, or what else the line waits for
void serial_note_readable(int16_t port);
int serial_retry_delay_ms(int16_t port);
// The same wait in the read itself, where the line can (LineSource::can_sleep_in_read) and
// the ring is empty: asleep until bytes come or a handled signal ends the sleep, once
// ready_to_sleep() has said that nothing else needs the program. True when the ring has
// bytes to take.
bool serial_can_sleep_in_read(int16_t port);
bool serial_sleep_in_read(int16_t port, bool (*ready_to_sleep)());
// A port read in turn with others takes from its line once per report that it is readable,
// instead of until the line has nothing more: one line that never pauses cannot hold back the
// reads of the others, and the bytes of all of them are taken in the order of the reads. Set
// after serial_open, which reads until empty.
void serial_read_once_per_report(int16_t port);

// Whether the port's line is there now, and how often it has been lost and come back since
// serial_open: a caller that keeps the counts it saw last learns of every change, even of a
// loss and return between two of its looks.
struct SerialLineState {
  bool present;
  uint32_t losses;
  uint32_t returns;
};
int16_t serial_line_state(int16_t port, SerialLineState& state);
// The receive errors counted on the port's line since serial_open.
int16_t serial_error_counts(int16_t port, LineErrorCounts& counts);

}  // namespace quern
