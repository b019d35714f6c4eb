/*
 * Turns the command line into one action: a parse error, help, version and the device list end the
 * program here with an exit code, and anything else goes to run_session. The order of the tests
 * decides when several options are set: help wins over version, and version over the list.
 */
#include <cstdio>
#include <string>

#include "base/visible_text.h"
#include "serial/device_list.h"
#include "session/options.h"
#include "session/session_driver.h"

int main(int argc, char** argv) {
  quern::Options options;
  std::string error;
  if (!quern::parse_options(argc, argv, options, error)) {
    // The error may quote an argument, which is shown visibly like every text from outside.
    std::fprintf(stderr, "quern: %s (see quern --help)\n", quern::visible_text(error).c_str());
    return quern::kExitRefused;
  }
  if (options.help) {
    std::fputs(quern::kUsageText, stdout);
    return quern::kExitDone;
  }
  if (options.version) {
    std::fputs("quern " QUERN_VERSION "\n", stdout);
    std::fputs(quern::kLicenceText, stdout);
    return quern::kExitDone;
  }
  if (options.list) {
    const auto devices = quern::find_serial_devices(options.system_root);
    // Looked at only when list is set; it changes the output format, not the devices found.
    if (options.list_json) {
      quern::print_serial_devices_json(devices, stdout);
    } else {
      quern::print_serial_devices(devices, stdout);
    }
    return quern::kExitDone;
  }
  return quern::run_session(options);
}
