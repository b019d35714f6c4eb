/*
 * Builds the single rig that the benchmarks of a process share, and refills its serial line. The
 * first call of bench_rig runs set_up, which stops at the first failure with error set and ready
 * still false, so a caller checks ready before using the rig.
 */
#include "bench_rig.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "session/session_state.h"
#include "ui/console.h"

namespace quern {

namespace {

void set_up(BenchRig& rig) {
  if (!rig.line.ok() || !rig.terminal_pty.ok()) {
    rig.error = "no pseudo-terminal";
    return;
  }
  char pattern[] = "/tmp/quern-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    rig.error = "no temporary directory";
    return;
  }
  rig.directory = pattern;

  // Reading starts before the console can write: a pty whose master nobody reads fills up, and its
  // writer then blocks.
  rig.drain = std::make_unique<OutputDrain>(rig.terminal_pty.master());
  rig.terminal = make_terminal(rig.terminal_pty.slave(), rig.terminal_pty.slave());
  install_terminal(*rig.terminal);
  console_start();
  clear_screen();  // from now on the console presents frames

  setenv("QUERN_COM1", rig.line.slave_path().c_str(), 1);
  store_start_values(port_settings);
  if (open_port(port_settings) != 0) {
    rig.error = "COM1 did not open on the line";
    return;
  }
  rig.ready = true;
}

}  // namespace

BenchRig& bench_rig() {
  static BenchRig& rig = []() -> BenchRig& {
    auto* made = new BenchRig;  // outlives the benchmarks and the console's exit handler
    set_up(*made);
    return *made;
  }();
  return rig;
}

bool refill_line(BenchRig& rig, const std::string& bytes) {
  rig.line.write_available(bytes);  // a full line already holds enough
  // Waits up to a second; a timeout or a poll error returns false, and the service is not
  // notified.
  pollfd in{serial_wait_descriptor(port_settings.port), POLLIN, 0};
  if (poll(&in, 1, 1000) != 1) return false;
  serial_note_readable(port_settings.port);
  return true;
}

}  // namespace quern
