#pragma once

#include <termios.h>

#include <cstdint>

#include "serial/port_settings.h"

namespace quern {

// Raw mode for a monitored line: bytes pass unchanged, the receiver is on, modem status lines
// are ignored, and bytes received with errors and breaks are marked (see parmrk_decoder.h).
void make_monitor_raw(termios& settings);

// 0 when every field is in range, else the status of the first field that is not (54-63).
int16_t check_line_params(const LineParams& line);

// The output rate of the settings in bits per second, 0 for one without a number.
int32_t bits_per_second(const termios& settings);

// Writes a record that check_line_params accepted into settings.
void apply_line_params(const LineParams& line, termios& settings);

}  // namespace quern
