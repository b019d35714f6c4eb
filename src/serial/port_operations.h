#pragma once

#include <cstdint>

#include "serial/port_settings.h"

namespace quern {

// Opens and configures the port the block names; the first non-zero status met, else 0.
// A rate in bits per second (baud, when not 0) stands in for the block's line.baud.
int16_t open_port(const PortSettings& settings, int32_t baud = 0);
int16_t close_port(const PortSettings& settings);
// The port's base I/O address, or 0 when the service refuses the port.
uint16_t port_base_address(int16_t port);
// Sets (on != 0) or clears RTS in the modem control register at base_address + 4.
void set_rts(uint16_t base_address, int16_t on);

}  // namespace quern
