#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "harness.h"

namespace quern {

// Debian's ser2net serving one device on 127.0.0.1, on two free ports: telnet with the COM
// port option (RFC 2217) and raw TCP. Whatever a client sends to the device as data, ser2net
// records in a trace file, so that a test can show that nothing was sent.
class Ser2netServer {
 public:
  // Runs ser2net with a configuration written into dir; returns once both ports listen.
  static std::unique_ptr<Ser2netServer> start(const std::string& device, const std::string& dir);
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  std::string rfc2217_url() const;
  std::string tcp_url() const;
  uint16_t telnet_port() const { return telnet_port_; }
  uint16_t raw_port() const { return raw_port_; }

  // Ends it at once, as a crash or a pulled plug does: its clients see their connections go.
  void kill_now();
  // Starts it again on the same ports with the same configuration.
  bool restart();
  // The data bytes clients have sent to the device through either port, in all runs.
  std::string data_sent_to_device() const;
  // ser2net's own output, for failure messages.
  std::string log() const;

 private:
  Ser2netServer() = default;
  bool run();

  std::string dir_;
  std::string config_;
  uint16_t telnet_port_ = 0;
  uint16_t raw_port_ = 0;
  pid_t pid_ = -1;
};

// Whether something listens on 127.0.0.1 at port.
bool listening_on(uint16_t port);

}  // namespace quern
