#pragma once

#include <cstdint>

namespace quern {

// Line format and options of a port, validated and applied in field order.
struct LineParams {
  int16_t baud;       // 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200
  int16_t parity;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int16_t data_bits;  // 5-8
  int16_t stop_bits;  // 1-2
  int16_t xon_xoff_out;
  int16_t xon_xoff_in;
  int16_t strip_bit7;
  int16_t set_bit7;
  int16_t cts_flow;
  int16_t break_ms;  // 1-255
};

using AbortHook = int16_t (*)();

// The settings block of the monitored port. Fields that serve sending and timed line reads
// are kept for completeness of the record; the monitor uses neither service.
struct PortSettings {
  int16_t port;     // 1-4 for COM1-COM4
  int16_t rx_size;  // receive buffer size; after each read, the bytes still waiting
  int16_t tx_size;
  int16_t irq;            // 0: chosen from the base address
  uint16_t base_address;  // 0: the address the system reports for the port
  int16_t rts_flow;
  int16_t dtr_flow;
  AbortHook abort_hook;
  int16_t sent_count;
  int16_t line_count;
  int16_t line_ended;
  int16_t line_waiting;
  uint16_t events;  // events word of the latest read
  uint32_t line_timeout;
  int16_t reserved_word;
  uint8_t terminator;
  int16_t strip_line_end;
  LineParams line;
};

}  // namespace quern
