#pragma once

#include <cstdint>
#include <string>

#include "serial/port_settings.h"

namespace quern {

// What a status of open_port means for the user, as one line that names the port (as
// port_name, "COM1" or the device the user gave), the setting that was refused and what it
// may be: "COM1: baud rate -15872 is not supported (...)". The service's own reason, when it
// gave one (a device path and why it could not be taken), is said instead.
std::string port_refusal(int16_t status, const PortSettings& settings,
                         const std::string& port_name);

}  // namespace quern
