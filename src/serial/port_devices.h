#pragma once

#include <cstdint>
#include <string>

namespace quern {

// The device behind port 1-4: the path named for it with name_port_device, else $QUERN_COM1 ...
// $QUERN_COM4, else /dev/ttyS0 ... /dev/ttyS3. Ports 5-8, which only a run with several lines
// uses, have the path named for them alone.
std::string port_device_path(int16_t port);
void name_port_device(int16_t port, const std::string& path);

// The conventional PC address of COM1-COM4 (0x3F8, 0x2F8, 0x3E8, 0x2E8).
uint16_t conventional_port_address(int16_t port);

// A device as the user names it: COM1-COM4 (any case) is that port with its usual device (path
// empty); a name holding '/' is a path; any other name is looked up in root/dev/serial/by-id,
// root/dev/serial/by-path and root/dev, in that order, and taken as a path of its own where none of
// them has it. Other than COMn, the device becomes port 1.
struct NamedDevice {
  int16_t port = 1;
  std::string path;
};
NamedDevice find_named_device(const std::string& name, const std::string& root);

}  // namespace quern
