#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pty_pair.h"

namespace quern::test {

// A pseudo-terminal pair standing in for a serial line, its slave in the system's default
// modes as a fresh device's: the port opens the slave by its path, the test writes into the
// master and keeps a slave descriptor of its own to inspect the line.
class PtyLine {
 public:
  PtyLine();

  const std::string& slave_path() const { return pair_.slave_path(); }
  int slave_fd() const { return pair_.slave(); }

  // Sends the bytes and waits until they have all reached the slave, so that a test sees
  // them on its first read; with wait_for_slave false (a reader already waits), only sends.
  void send(const std::vector<uint8_t>& bytes, bool wait_for_slave = true);
  void close_master() { pair_.close_master(); }
  termios slave_termios() const { return pair_.modes(); }
  // Bytes received on the line that no one has read yet.
  int kernel_waiting() const { return pair_.waiting_at_slave(); }

 private:
  PtyPair pair_{PtyPair::Setup{.raw = false, .keep_slave = true}};
};

// Points QUERN_COM<port> at a path for the lifetime of the object.
class PortDeviceVariable {
 public:
  PortDeviceVariable(int port, const std::string& path);
  ~PortDeviceVariable();
  PortDeviceVariable(const PortDeviceVariable&) = delete;
  PortDeviceVariable& operator=(const PortDeviceVariable&) = delete;

 private:
  std::string name_;
};

}  // namespace quern::test
