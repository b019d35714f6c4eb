#include "serial/serial_service.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "serial/line_source.h"
#include "serial/line_termios.h"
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
  uint8_t* ring = nullptr;  // ring_size bytes
  int32_t next = 0;         // the oldest waiting byte
  int32_t end = 0;          // one past the newest waiting byte
  uint16_t events = 0;
  uint8_t bit_mask = 0xFF;
  bool open = false;
  bool flow_held = false;

  // The ring is refilled only once it is empty, so it never holds more than one read and
  // needs no wrap-around.
  int32_t ring_size = 0;
  // False after a read found nothing, until the descriptor is reported readable.
  bool may_read = false;
  // False after every read, not only an empty one.
  bool read_once = false;
  // What the port's bytes come from. While it is lost the port stays open for the program.
  std::unique_ptr<LineSource> line;
  LineErrorCounts errors_seen;  // the line's counts at the latest read
  uint32_t losses = 0;
  uint32_t returns = 0;
  uint16_t base_address = 0;
  int16_t irq = 0;
  uint8_t modem_control = 0;
  uint8_t flow_lines = 0;  // modem control bits driven for receive flow control
  uint8_t held_lines = 0;  // the flow lines switched off while the ring is nearly full
};

Port ports[kMostPorts];
int16_t port_count = 4;
bool wait_for_absent_lines = false;

Port* port_of(int16_t port) { return port >= 1 && port <= port_count ? &ports[port - 1] : nullptr; }

int tiocm_lines(uint8_t mcr_bits) {
  return ((mcr_bits & kMcrDtr) ? TIOCM_DTR : 0) | ((mcr_bits & kMcrRts) ? TIOCM_RTS : 0);
}

void switch_lines(Port& p, uint8_t lines, bool on) {
  lines &= kMcrDtr | kMcrRts;
  if (lines == 0) return;
  p.modem_control = on ? static_cast<uint8_t>(p.modem_control | lines)
                       : static_cast<uint8_t>(p.modem_control & ~lines);
  p.line->drive_modem_lines(tiocm_lines(lines), on);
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

// A line that has come back gets the modem lines the port has.
void note_return(Port& p) {
  ++p.returns;
  p.may_read = true;
  p.line->drive_modem_lines(tiocm_lines(p.modem_control), true);
  p.line->drive_modem_lines(tiocm_lines(static_cast<uint8_t>(~p.modem_control)), false);
}

// The events the line's error counts gained since the last read.
void record_receive_events(Port& p) {
  const LineErrorCounts now = p.line->error_counts();
  const LineErrorCounts& was = p.errors_seen;
  uint16_t found = 0;
  if (now.framing != was.framing) found |= kEventFraming;
  if (now.parity != was.parity) found |= kEventParity;
  if (now.breaks != was.breaks) found |= kEventBreak;
  if (now.overrun != was.overrun) found |= kEventOverrun;
  if (now.dropped != was.dropped) found |= kEventRxLost;
  p.errors_seen = now;
  p.events |= found;
}

// What a read of the line into the empty ring gave; true when it left bytes to hand out.
bool took(Port& p, int32_t got) {
  if (got == LineSource::kNothingWaiting) {
    p.may_read = false;
    return false;
  }
  if (got == LineSource::kLineLost) {
    ++p.losses;
    p.may_read = false;
    p.events |= kEventRxLost;
    return false;
  }
  record_receive_events(p);
  if (p.read_once) p.may_read = false;
  p.next = 0;
  p.end = got;
  if (p.flow_lines != 0 && !p.flow_held && p.end * 10 >= p.ring_size * 9) {
    p.held_lines = p.flow_lines;
    p.flow_held = true;
    switch_lines(p, p.held_lines, false);
  }
  return got != 0;
}

// One bulk read into the empty ring; true when it left bytes to hand out.
bool refill(Port& p) {
  if (p.line->lost()) {
    if (!p.line->try_return()) return false;
    note_return(p);
  }
  if (!p.may_read) return false;
  // Never more than the ring holds: the rest waits in the kernel, which holds the sender back
  // where the line has flow control.
  return took(p, p.line->read(p.ring, p.ring_size));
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

[[gnu::noinline]] int16_t read_after_refill(Port& p, uint8_t* chars, int16_t room, int16_t& count,
                                            int16_t& waiting, uint16_t& events) {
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

void serial_use_ports(int16_t count) { port_count = std::clamp<int16_t>(count, 4, kMostPorts); }

int16_t serial_open(int16_t port, int16_t rx_size, int16_t tx_size, int16_t irq,
                    uint16_t base_address) {
  clear_serial_reports();
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (rx_size < 8) return kSerialBadRxSize;
  if (tx_size < 8) return kSerialBadTxSize;
  if (irq < 0 || irq > 7) return kSerialBadIrq;
  // Only the receive side has a buffer: nothing is ever sent, so tx_size is checked and no
  // more. Nothing reads the ring beyond what a read put there: left uncleared, its pages
  // become resident only as reads fill them.
  auto* ring = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(rx_size)));
  if (ring == nullptr) return kSerialNoMemory;
  if (p->open) {
    std::free(ring);
    return kSerialAlreadyOpen;
  }

  std::unique_ptr<LineSource> line =
      make_line_source(port_device_path(port), wait_for_absent_lines);
  const int16_t status = line->open();
  if (status != kSerialOk) {
    std::free(ring);
    return status;
  }

  uint16_t address = base_address;
  int16_t interrupt_line = irq;
  if (address != 0) {
    if (interrupt_line == 0) interrupt_line = irq_for_address(address);
    if (interrupt_line == 0) {
      line->close();
      std::free(ring);
      return kSerialNoIrq;
    }
  } else {
    // The conventional COM addresses stand in where the kernel records none (ptys, USB
    // adapters), so every port 1-4 has one and is never refused for its interrupt line.
    int16_t reported_irq = 0;
    if (!line->reported_io_address(address, reported_irq)) {
      address = conventional_port_address(port);
      reported_irq = conventional_irq(port);
    }
    if (interrupt_line == 0) interrupt_line = reported_irq;
  }

  *p = Port{};
  p->ring = ring;
  p->ring_size = rx_size;
  p->line = std::move(line);
  p->base_address = address;
  p->irq = interrupt_line;
  p->may_read = true;
  p->modem_control = kMcrOut2;
  switch_lines(*p, kMcrDtr | kMcrRts, true);
  p->open = true;
  return kSerialOk;
}

void serial_wait_for_absent_lines(bool wait) { wait_for_absent_lines = wait; }

const char* serial_failure_reason() { return device_failure_reason(); }

const char* serial_open_notice() { return device_open_notice(); }

int16_t serial_set_line(int16_t port, const LineParams& line) {
  return serial_set_line_rate(port, line, 0);
}

int16_t serial_set_line_rate(int16_t port, const LineParams& line, int32_t baud) {
  const int16_t invalid = check_line_params(line, baud);
  if (invalid != kSerialOk) return invalid;
  Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  if (!p->line->set_format(line, baud)) return kSerialNoUart;
  // break_ms was checked with the rest; no break is ever sent, so it is used no further.
  p->bit_mask = line.strip_bit7 ? 0x7F : 0xFF;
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

bool serial_can_sleep_in_read(int16_t port) {
  const Port* p = port_of(port);
  return p != nullptr && p->open && p->next == p->end && p->line->can_sleep_in_read();
}

bool serial_sleep_in_read(int16_t port, bool (*ready_to_sleep)()) {
  Port* p = port_of(port);
  if (p == nullptr || !p->open || p->next < p->end) return false;
  const bool got = took(*p, p->line->sleep_in_read(p->ring, p->ring_size, ready_to_sleep));
  // A read that did not fill the ring took all there was: the next one is the next sleep.
  if (got) p->may_read = p->end == p->ring_size && !p->read_once;
  return got;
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
  p->modem_control = static_cast<uint8_t>(p->modem_control & ~kMcrOut2);
  switch_lines(*p, p->flow_lines, false);
  p->line->close();
  std::free(p->ring);
  const uint8_t modem_control = p->modem_control;
  *p = Port{};
  p->modem_control = modem_control;
  return kSerialOk;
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
  return p->line->wait_descriptor();
}

short serial_wait_events(int16_t port) {
  const Port* p = port_of(port);
  return p != nullptr && p->open ? p->line->wait_events() : short{POLLIN};
}

void serial_note_readable(int16_t port) {
  Port* p = port_of(port);
  if (p == nullptr || !p->open) return;
  if (p->line->lost()) {
    p->line->note_readable();
  } else {
    p->may_read = true;
  }
}

void serial_read_once_per_report(int16_t port) {
  if (Port* p = port_of(port); p != nullptr && p->open) p->read_once = true;
}

int serial_retry_delay_ms(int16_t port) {
  const Port* p = port_of(port);
  if (p == nullptr || !p->open) return -1;
  return p->line->retry_delay_ms();
}

int16_t serial_line_state(int16_t port, SerialLineState& state) {
  const Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  state = SerialLineState{!p->line->lost(), p->losses, p->returns};
  return kSerialOk;
}

int16_t serial_error_counts(int16_t port, LineErrorCounts& counts) {
  const Port* p = port_of(port);
  if (p == nullptr) return kSerialBadPort;
  if (!p->open) return kSerialNotOpen;
  counts = p->line->error_counts();
  return kSerialOk;
}

bool serial_line_frame(int16_t port, LineFrameInForce& frame) {
  const Port* p = port_of(port);
  return p != nullptr && p->open && p->line->frame(frame);
}

int32_t serial_line_rate(int16_t port) {
  const Port* p = port_of(port);
  return p != nullptr && p->open ? p->line->rate() : 0;
}

}  // namespace quern
