#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quern::test {

// A pseudo-terminal pair standing in for a serial line: the port opens the slave by its path,
// the test writes into the master and keeps a slave descriptor of its own to inspect the line.
class PtyLine {
 public:
  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int slave_fd() const { return slave_fd_; }

  void send(const std::vector<uint8_t>& bytes);
  void close_master();
  termios slave_termios() const;
  // Bytes received on the line that no one has read yet.
  int kernel_waiting() const;

 private:
  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string slave_path_;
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
