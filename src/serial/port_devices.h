#pragma once

#include <cstdint>
#include <string>

namespace quern {

// The device behind port 1-4: $QUERN_COM1 ... $QUERN_COM4, else /dev/ttyS0 ... /dev/ttyS3.
std::string port_device_path(int16_t port);

// The conventional PC address of COM1-COM4 (0x3F8, 0x2F8, 0x3E8, 0x2E8).
uint16_t conventional_port_address(int16_t port);

}  // namespace quern
