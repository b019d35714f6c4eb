/*
 * Maps port numbers to device paths and user-typed names to a port and path. Names given to ports
 * live in one table for the whole process, read afresh at each lookup, so a later naming affects
 * only later lookups. find_named_device just returns its choice and leaves that table unchanged.
 */
#include "serial/port_devices.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string>

namespace quern {

namespace {

// COM1-COM4, and the further ports of a run with several lines, which have no other name.
std::string named_paths[8];
constexpr int16_t kComPorts = 4;

// lstat does not follow links, so a link whose target is gone still counts as present.
bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::string port_device_path(int16_t port) {
  if (port < 1 || port > static_cast<int16_t>(std::size(named_paths))) return {};
  // Ports 5-8 stop here even when unnamed, giving an empty path; port 3 can go on to QUERN_COM3,
  // then /dev/ttyS2.
  if (!named_paths[port - 1].empty() || port > kComPorts) return named_paths[port - 1];
  const std::string variable = "QUERN_COM" + std::to_string(port);
  // An empty value names no device, so it counts as unset.
  const char* configured = std::getenv(variable.c_str());
  if (configured != nullptr && *configured != '\0') return configured;
  return "/dev/ttyS" + std::to_string(port - 1);
}

void name_port_device(int16_t port, const std::string& path) {
  if (port >= 1 && port <= static_cast<int16_t>(std::size(named_paths))) {
    // An empty path removes the name, so ports 1-4 fall back to their usual device.
    named_paths[port - 1] = path;
  }
}

uint16_t conventional_port_address(int16_t port) {
  static constexpr uint16_t kAddresses[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  if (port < 1 || port > 4) return 0;
  return kAddresses[port - 1];
}

NamedDevice find_named_device(const std::string& name, const std::string& root) {
  if (name.size() == 4 && std::toupper(name[0]) == 'C' && std::toupper(name[1]) == 'O' &&
      std::toupper(name[2]) == 'M' && name[3] >= '1' && name[3] <= '4') {
    return {static_cast<int16_t>(name[3] - '0'), {}};
  }
  if (name.find('/') == std::string::npos) {
    for (const char* folder : {"/dev/serial/by-id/", "/dev/serial/by-path/", "/dev/"}) {
      std::string candidate = root + folder + name;
      if (exists(candidate)) return {1, candidate};
    }
  }
  return {1, name};
}

}  // namespace quern
