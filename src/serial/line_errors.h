#pragma once

#include <cstdint>

namespace quern {

// Receive errors counted on a line (since it was opened, or as a UART's counters stand);
// each wraps like a 32-bit counter.
struct LineErrorCounts {
  uint32_t parity = 0;
  uint32_t framing = 0;
  uint32_t breaks = 0;
  uint32_t overrun = 0;  // the receiver overran: bytes lost on the line's side
  uint32_t dropped = 0;  // received, but dropped before they could be read (buffer full)

  LineErrorCounts& operator+=(const LineErrorCounts& more) {
    parity += more.parity;
    framing += more.framing;
    breaks += more.breaks;
    overrun += more.overrun;
    dropped += more.dropped;
    return *this;
  }
};

}  // namespace quern
