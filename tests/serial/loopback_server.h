#pragma once

#include <cstdint>
#include <vector>

namespace quern::test {

// A listening TCP socket on 127.0.0.1 (or ::1) at a free port, standing in for a console
// server: the test accepts its connections and plays the server's side on them.
class LoopbackServer {
 public:
  explicit LoopbackServer(int backlog = 8, bool ipv6 = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  // The next connection, or -1 when none comes within timeout_ms.
  int accept_within(int timeout_ms);
  void stop_listening();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
uint16_t closed_port();

// Writes all of bytes to a connection.
void send_all(int fd, const std::vector<uint8_t>& bytes);
// What arrives on a connection within timeout_ms, until at least `want` bytes have come or it
// is closed.
std::vector<uint8_t> receive_for(int fd, int timeout_ms, std::size_t want = SIZE_MAX);

}  // namespace quern::test
