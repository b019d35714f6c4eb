#pragma once

#include <cstdint>

#include "serial/port_settings.h"

// The state that the whole run shares: the settings block of the monitored port and the
// session flags, which hold their start values from program start.
namespace quern {

struct SessionFlags {
  int16_t display_on = 1;       // received bytes are shown in the receive window
  int16_t store_on = 1;         // received bytes are written to the capture file
  int16_t session_started = 0;  // the first byte has arrived
};

extern PortSettings port_settings;
extern SessionFlags session_flags;

// The settings the run starts from, before the parameter file has its say.
void store_start_values(PortSettings& settings);

// The start value of abort_hook: reads a waiting key (both codes of an extended key) and
// gives 1 for Q or q, else 0.
int16_t keyboard_abort_hook();

}  // namespace quern
