#pragma once

#include <termios.h>

#include <cstdint>

#include "serial/port_settings.h"

namespace quern {

// Raw mode for a monitored line: bytes pass unchanged, the receiver is on, modem status lines
// are ignored, and with mark_errors bytes received with errors and breaks are marked (see
// parmrk_decoder.h). Without, the kernel hands bytes on without looking at each (a device
// that cannot receive errors, such as a pty, loses nothing by it).
void make_monitor_raw(termios& settings, bool mark_errors);

// 0 when every field is in range, else the status of the first field that is not (54-63).
// A rate given in bits per second (baud, when not 0) stands in for line.baud: any positive
// rate passes.
int16_t check_line_params(const LineParams& line, int32_t baud = 0);

// Writes a record that check_line_params accepted into settings, with baud as there.
void apply_line_params(const LineParams& line, termios& settings, int32_t baud = 0);

// The fixed termios speed for a rate, where Linux has one (50 to 4000000).
bool standard_speed(int32_t baud, speed_t& speed);

}  // namespace quern
