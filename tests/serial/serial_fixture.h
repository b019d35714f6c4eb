#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pty_line.h"
#include "serial/port_settings.h"
#include "serial/serial_service.h"

namespace quern::test {

// The line format the program starts with: 9600 baud, even parity, 7 data bits, 1 stop bit.
inline LineParams start_line() { return LineParams{9600, 2, 7, 1, 0, 0, 0, 0, 0, 10}; }

struct ReadResult {
  int16_t status;
  uint8_t ch;
  int16_t waiting;
  uint16_t events;
};

inline ReadResult read_one(int16_t port) {
  ReadResult r{-1, 0xAA, -1, 0xFFFF};
  r.status = serial_read_char(port, r.ch, r.waiting, r.events);
  return r;
}

// Reads until the port reports nothing waiting; the bytes in the order delivered.
inline std::vector<uint8_t> drain(int16_t port) {
  std::vector<uint8_t> bytes;
  for (ReadResult r = read_one(port); r.status == kSerialOk; r = read_one(port)) {
    bytes.push_back(r.ch);
  }
  return bytes;
}

// COM1 on a pseudo-terminal; every port is closed again after each test.
class SerialPortTest : public testing::Test {
 protected:
  void TearDown() override {
    for (int16_t port = 1; port <= 4; ++port) serial_close(port);
  }

  int16_t open_com1(int16_t rx_size = 64) { return serial_open(1, rx_size, 16, 0, 0); }

  PtyLine line_;
  PortDeviceVariable com1_{1, line_.slave_path()};
};

}  // namespace quern::test
