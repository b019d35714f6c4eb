#include "serial/port_devices.h"

#include <cstdlib>
#include <string>

namespace quern {

std::string port_device_path(int16_t port) {
  if (port < 1 || port > 4) return {};
  const std::string variable = "QUERN_COM" + std::to_string(port);
  // An empty value names no device, so it counts as unset.
  const char* configured = std::getenv(variable.c_str());
  if (configured != nullptr && *configured != '\0') return configured;
  return "/dev/ttyS" + std::to_string(port - 1);
}

uint16_t conventional_port_address(int16_t port) {
  static constexpr uint16_t kAddresses[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  if (port < 1 || port > 4) return 0;
  return kAddresses[port - 1];
}

}  // namespace quern
