#include "serial/serial_service.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "serial/device_watch.h"
#include "serial/line_termios.h"
#include "serial/parmrk_decoder.h"
#include "serial/port_devices.h"
#include "serial/serial_device.h"

namespace quern {

namespace {

// Bits of the modem control register image.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;

struct Port {
  // Used on every read; kept together at the front.
  uint8_t* ring = nullptr;  // the receive area, rx_size bytes at the start of `area`
  int32_t next = 0;         // the oldest waiting byte
  int32_t end = 0;          // one past the newest waiting byte
  uint16_t events = 0;
  uint8_t bit_mask = 0xFF;
  bool open = false;
  bool flow_held = false;

  // The ring is refilled only once it is empty, so it never holds more than one read and
  // needs no wrap-around.
  int32_t rx_size = 0;
  uint8_t* area = nullptr;
  // False after a read found nothing, until the descriptor is reported readable.
  bool may_read = false;
  // The device has gone (hang-up, unplugged). The port stays open for the program while the
  // watch waits for the path to come back.
  bool lost = false;
  DeviceWatch watch;
  std::string path;
  bool line_set = false;
  LineParams line{};  // as serial_set_line last applied it, for a reopened device
  int32_t baud = 0;   // the rate given in bits per second instead of line.baud; 0: none
  bool parity_on = false;
  bool has_counters = false;
  ErrorCounters counters;
  ParmrkDecoder decoder;
  SerialDevice device;
  uid_t owner = 0;  // of the device node first opened; a returning device must have the same
  uint16_t base_address = 0;
  int16_t irq = 0;
  int16_t break_ms = 10;
  uint8_t modem_control = 0;
  uint8_t flow_lines = 0;  // modem control bits driven for receive flow control
  uint8_t held_lines = 0;  // the flow lines switched off while the ring is nearly full
};

Port ports[4];

Port* port_of(int16_t port) { return port >= 1 && port <= 4 ? &ports[port - 1] : nullptr; }

int tiocm_lines(uint8_t mcr_bits) {
  return ((mcr_bits & kMcrDtr) ? TIOCM_DTR : 0) | ((mcr_bits & kMcrRts) ? TIOCM_RTS : 0);
}

void switch_lines(Port& p, uint8_t lines, bool on) {
  lines &= kMcrDtr | kMcrRts;
  if (lines == 0) return;
  p.modem_control = on ? static_cast<uint8_t>(p.modem_control | lines)
                       : static_cast<uint8_t>(p.modem_control & ~lines);
  if (!p.lost) set_modem_lines(p.device.fd, tiocm_lines(lines), on);
}

// 0 when the address is none that the PC wires to an interrupt line of its own.
int16_t irq_for_address(uint16_t address) {
  static constexpr uint16_t kLineThree[] = {0x2F8, 0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
  if (address == 0x3F8) return 4;
  for (uint16_t candidate : kLineThree) {
    if (address == candidate) return 3;
  }
  return 0;
}

int16_t conventional_irq(int16_t port) { return (port % 2 == 1) ? 4 : 3; }

// The line format, and a rate outside the fixed speeds after it.
bool set_line(SerialDevice& device, const LineParams& line, int32_t baud) {
  termios wanted = device.current;
  apply_line_params(line, wanted, baud);
  if (!set_device_termios(device, wanted)) return false;
  speed_t fixed{};
  return baud == 0 || standard_speed(baud, fixed) ||
         set_device_rate(device, static_cast<uint32_t>(baud));
}

void mark_lost(Port& p) {
  p.lost = true;
  p.may_read = false;
  p.events |= kEventRxLost;
  // Closed at once: while a descriptor holds it, the kernel gives a returning device another
  // name (a USB adapter plugged in again becomes the next ttyUSB).
  close_serial_device(p.device);
  p.decoder.reset();
  p.watch.start(p.path);
}

// The same opening as serial_open's, then the line format and the modem lines the port had.
bool reopen(Port& p) {
  SerialDevice device;
  if (open_serial_device(p.path, device, true, p.owner) != kSerialOk) return false;
  if (p.line_set && !set_line(device, p.line, p.baud)) {
    close_serial_device(device);
    return false;
  }
  p.watch.stop();
  p.device = device;
  p.lost = false;
  p.may_read = true;
  p.has_counters = read_error_counters(device.fd, p.counters);
  set_modem_lines(device.fd, tiocm_lines(p.modem_control), true);
  set_modem_lines(device.fd, tiocm_lines(static_cast<uint8_t>(~p.modem_control)), false);
  return true;
}

void record_receive_events(Port& p) {
  const ParmrkMarks marks = p.decoder.take_marks();
  uint16_t found = marks.breaks != 0 ? kEventBreak : 0;
  ErrorCounters now;
  if (p.has_counters && read_error_counters(p.device.fd, now)) {
    // Unsigned differences: the kernel's counters wrap.
    if (now.frame - p.counters.frame != 0) found |= kEventFraming;
    if (now.parity - p.counters.parity != 0) found |= kEventParity;
    if (now.brk - p.counters.brk != 0) found |= kEventBreak;
    if (now.overrun - p.counters.overrun != 0) found |= kEventOverrun;
    if (now.buf_overrun - p.counters.buf_overrun != 0) found |= kEventRxLost;
    p.counters = now;
  }
  // A mark alone does not tell a parity error from a framing error.
  if (marks.errors != 0 && (found & (kEventFraming | kEventParity)) == 0) {
    found |= p.parity_on ? kEventParity : kEventFraming;
  }
  p.events |= found;
}

// One bulk read into the empty ring; true when it left bytes to hand out.
bool refill(Port& p) {
  if (p.lost && !(p.watch.attempt_due() && reopen(p))) return false;
  if (!p.may_read) return false;
  // Never more than the ring holds: the rest waits in the kernel, which holds the sender back
  // where the line has flow control.
  ssize_t got;
  do {
    got = read(p.device.fd, p.ring, static_cast<size_t>(p.rx_size));
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    p.may_read = false;
    return false;
  }
  if (got <= 0) {
    // 0 (hang-up) or an error such as EIO: retrying would only spin.
    mark_lost(p);
    return false;
  }
  const std::size_t kept = p.decoder.decode(p.ring, static_cast<std::size_t>(got));
  record_receive_events(p);
  p.next = 0;
  p.end = static_cast<int32_t>(kept);
  if (p.flow_lines != 0 && !p.flow_held && p.end * 10 >= p.rx_size * 9) {
    p.held_lines = p.flow_lines;
    p.flow_held = true;
    switch_lines(p, p.held_lines, false);
  }
  return kept != 0;
}

void release_flow(Port& p) {
  switch_lines(p, p.held_lines, true);
  p.held_lines = 0;
  p.flow_held = false;
}

int16_t take_bytes(Port& p, uint8_t* chars, int16_t room, int16_t& count, int16_t& waiting,
                   uint16_t& events) {
  const int32_t taken = std::min<int32_t>(room, p.end - p.next);
  const uint8_t* const from = p.ring + p.next;
  const uint8_t mask = p.bit_mask;
  for (int32_t i = 0; i < taken; ++i) chars[i] = static_cast<uint8_t>(from[i] & mask);
  p.next += taken;
  const int32_t left = p.end - p.next;
  count = static_cast<int16_t>(taken);
  waiting = static_cast<int16_t>(left);
  events = p.events;
  p.events = 0;
  if (left == 0 && p.flow_held) release_flow(p);
  return kSerialOk;
}

[[gnu::noinline]] int16_t read_after_refill(Port& p, uint8_t* chars, int16_t room,
                                            int16_t& count, int16_t& waiting, uint16_t& events) {
  if (refill(p)) return take_bytes(p, chars, room, count, waiting, events);
  count = 0;
  waiting = 0;
  events = p.events;
  p.events = 0;
  return kSerialNothingWaiting;
}

Port* find_by_register(uint16_t register_address) {
  for (Port& p : ports) {
    if (p.open && static_cast<uint16_t>(p.base_address + 4) == register_address) return &p;
  }
  return nullptr;
}

}  // namespace

int16_t serial_open(int16_t port, int16_t rx_size, int16_t tx_size, int16_t irq,
                    uint16_t base_address) {
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (rx_size < 8) return kSerialBadRxSize;
  if (tx_size < 8) return kSerialBadTxSize;
  if (irq < 0 || irq > 7) return kSerialBadIrq;
  const std::size_t area_size = static_cast<std::size_t>(rx_size) + tx_size + 4;
  auto* area = static_cast<uint8_t*>(std::calloc(area_size, 1));
  if (area == nullptr) return kSerialNoMemory;
  if (p->open) {
    std::free(area);
    return kSerialAlreadyOpen;
  }

  SerialDevice device;
  const std::string path = port_device_path(port);
  const int16_t status = open_serial_device(path, device);
  if (status != kSerialOk) {
    std::free(area);
    return status;
  }

  uint16_t address = base_address;
  int16_t line = irq;
  if (address != 0) {
    if (line == 0) line = irq_for_address(address);
    if (line == 0) {
      close_serial_device(device);
      std::free(area);
      return kSerialNoIrq;
    }
  } else {
    // The conventional COM addresses stand in where the kernel records none (ptys, USB
    // adapters), so every port 1-4 has one and is never refused for its interrupt line.
    int16_t reported_irq = 0;
    if (!reported_io_address(device.fd, address, reported_irq)) {
      address = conventional_port_address(port);
      reported_irq = conventional_irq(port);
    }
    if (line == 0) line = reported_irq;
  }

  *p = Port{};
  p->path = path;
  p->area = area;
  p->ring = area;
  p->rx_size = rx_size;
  p->device = device;
  p->owner = device.owner;
  p->base_address = address;
  p->irq = line;
  p->may_read = true;
  p->has_counters = read_error_counters(device.fd, p->counters);
  p->modem_control = kMcrOut2;
  switch_lines(*p, kMcrDtr | kMcrRts, true);
  p->open = true;
  return kSerialOk;
}

const char* serial_failure_reason() { return device_failure_reason(); }

int16_t serial_set_line(int16_t port, const LineParams& line) {
  return serial_set_line_rate(port, line, 0);
}

int16_t serial_set_line_rate(int16_t port, const LineParams& line, int32_t baud) {
  const int16_t invalid = check_line_params(line, baud);
  if (invalid != kSerialOk) return invalid;
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  // A lost device takes the format when it is opened again.
  if (!p->lost && !set_line(p->device, line, baud)) {
    const int error = errno;
    if (baud != 0) {
      report_serial_failure(p->path, "baud rate " + std::to_string(baud) +
                                         " is refused: " + std::strerror(error));
    }
    return kSerialNoUart;
  }
  p->line = line;
  p->baud = baud;
  p->line_set = true;
  p->parity_on = line.parity != 0;
  p->bit_mask = line.strip_bit7 ? 0x7F : 0xFF;
  // No break is ever sent; the length is kept for the record.
  p->break_ms = line.break_ms;
  return kSerialOk;
}

int16_t serial_set_flow_lines(int16_t port, int16_t rts_flow, int16_t dtr_flow) {
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  p->flow_lines =
      static_cast<uint8_t>((rts_flow != 0 ? kMcrRts : 0) | (dtr_flow != 0 ? kMcrDtr : 0));
  return kSerialOk;
}

int16_t serial_read_chars(int16_t port, uint8_t* chars, int16_t room, int16_t& count,
                          int16_t& waiting, uint16_t& events) {
  count = 0;
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  if (room < 1) return kSerialNothingWaiting;
  if (p->next < p->end) return take_bytes(*p, chars, room, count, waiting, events);
  return read_after_refill(*p, chars, room, count, waiting, events);
}

int16_t serial_read_char(int16_t port, uint8_t& ch, int16_t& waiting, uint16_t& events) {
  int16_t count = 0;
  const int16_t status = serial_read_chars(port, &ch, 1, count, waiting, events);
  if (status != kSerialOk) ch = 0;
  return status;
}

int16_t serial_close(int16_t port) {
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  if (!p->lost) drain_serial_device(p->device);
  p->modem_control = static_cast<uint8_t>(p->modem_control & ~kMcrOut2);
  switch_lines(*p, p->flow_lines, false);
  p->watch.stop();
  close_serial_device(p->device);
  std::free(p->area);
  const uint8_t modem_control = p->modem_control;
  *p = Port{};
  p->modem_control = modem_control;
  return kSerialOk;
}

int32_t serial_line_rate(int16_t port) {
  const Port* p = port_of(port);
  if (p == nullptr || !p->open || p->lost) return 0;
  return static_cast<int32_t>(p->device.rate);
}

int16_t serial_port_info(int16_t port, SerialPortInfo& info) {
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  info.base_address = p->base_address;
  info.irq = p->irq;
  return kSerialOk;
}

uint8_t serial_read_modem_control(uint16_t register_address) {
  const Port* p = find_by_register(register_address);
  return p != nullptr ? p->modem_control : 0;
}

void serial_write_modem_control(uint16_t register_address, uint8_t value) {
  Port* p = find_by_register(register_address);
  if (p == nullptr) return;
  // Only the lines that change are driven, each on its own.
  const uint8_t changed = static_cast<uint8_t>(p->modem_control ^ value);
  if (changed & kMcrDtr) switch_lines(*p, kMcrDtr, (value & kMcrDtr) != 0);
  if (changed & kMcrRts) switch_lines(*p, kMcrRts, (value & kMcrRts) != 0);
  p->modem_control = value;
}

uint8_t serial_last_modem_control(int16_t port) {
  const Port* p = port_of(port);
  return p != nullptr ? p->modem_control : 0;
}

int serial_wait_descriptor(int16_t port) {
  const Port* p = port_of(port);
  if (p == nullptr || !p->open) return -1;
  return p->lost ? p->watch.descriptor() : p->device.fd;
}

void serial_note_readable(int16_t port) {
  Port* p = port_of(port);
  if (p == nullptr || !p->open) return;
  if (p->lost) {
    p->watch.note_readable();
  } else {
    p->may_read = true;
  }
}

int serial_retry_delay_ms(int16_t port) {
  const Port* p = port_of(port);
  if (p == nullptr || !p->open || !p->lost) return -1;
  return p->watch.retry_delay_ms();
}

}  // namespace quern
