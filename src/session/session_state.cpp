/*
 * Holds the port settings and flags that the run shares, and gives the settings their start
 * values, among them the hook that polls the keyboard for Q.
 */
#include "session/session_state.h"

#include "ui/console.h"
#include "ui/key_codes.h"

namespace quern {

PortSettings port_settings{};
SessionFlags session_flags{};

void store_start_values(PortSettings& settings) {
  settings.port = 1;
  settings.rx_size = 20000;
  settings.tx_size = 1000;
  settings.irq = 0;
  settings.base_address = 0;
  settings.rts_flow = 0;
  settings.dtr_flow = 0;
  settings.abort_hook = keyboard_abort_hook;
  settings.line_timeout = 18;
  settings.reserved_word = 1;
  // A run with arguments keeps few of these: run_session puts 8 data bits, parity 0 and 1 stop bit
  // wherever the parameter file named none.
  settings.line = LineParams{.baud = 9600,
                             .parity = 2,
                             .data_bits = 7,
                             .stop_bits = 1,
                             .xon_xoff_out = 0,
                             .xon_xoff_in = 0,
                             .strip_bit7 = 0,
                             .set_bit7 = 0,
                             .cts_flow = 0,
                             .break_ms = 10};
}

int16_t keyboard_abort_hook() {
  if (!key_waiting()) return 0;
  uint8_t code = read_key();
  // Page Down's scan code equals Q's: left unread, it would make the next call give 1.
  if (code == kFunctionKeyPrefix || code == kGreyKeyPrefix) {
    read_key();  // the scan code belongs to the same key press
    return 0;
  }
  return (code == 'Q' || code == 'q') ? 1 : 0;
}

}  // namespace quern
