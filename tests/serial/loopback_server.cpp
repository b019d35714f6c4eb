/*
 * Opens TCP listeners on the loopback address at ports the kernel picks, and moves bytes over the
 * connections accepted from them. Failed setup throws, while a wait that runs out gives -1 or a
 * short result. An accepted descriptor belongs to the caller, since the server closes only its
 * listening socket.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace quern::test {

namespace {

int bound_socket(uint16_t& port, bool ipv6 = false) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof address;
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (fd < 0 || bind(fd, address, length) != 0) throw std::runtime_error("no loopback socket");
  // The zeroed address asked for port 0, which lets the kernel choose a free one; only the bound
  // socket can tell which it took.
  getsockname(fd, address, &length);
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return fd;
}

}  // namespace

LoopbackServer::LoopbackServer(int backlog, bool ipv6) {
  fd_ = bound_socket(port_, ipv6);
  if (listen(fd_, backlog) != 0) throw std::runtime_error("loopback socket does not listen");
}

LoopbackServer::~LoopbackServer() { stop_listening(); }

void LoopbackServer::stop_listening() {
  if (fd_ >= 0) close(fd_);
  // Makes a second call harmless, such as the destructor's after a test has stopped listening
  // itself.
  fd_ = -1;
}

int LoopbackServer::accept_within(int timeout_ms) {
  pollfd watch{fd_, POLLIN, 0};
  if (poll(&watch, 1, timeout_ms) <= 0) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

uint16_t closed_port() {
  uint16_t port = 0;
  // The socket was bound but never listened, so connecting to its port is refused unless something
  // else takes the port meanwhile.
  close(bound_socket(port));
  return port;
}

void send_all(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the test program instead of returning an error.
    const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw std::runtime_error("loopback connection does not take bytes");
    done += static_cast<std::size_t>(sent);
  }
}

std::vector<uint8_t> receive_for(int fd, int timeout_ms, std::size_t want) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so bytes that trickle in cannot extend the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<uint8_t> got;
  while (got.size() < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd watch{fd, POLLIN, 0};
    if (left <= 0 || poll(&watch, 1, static_cast<int>(left)) <= 0) break;
    uint8_t buffer[4096];
    // One read takes whatever is there up to the buffer size, so the result can exceed `want`:
    // asked for 15 with 20 pending, it returns 20.
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

}  // namespace quern::test
