#include "serial/tcp_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace quern {

namespace {

// A server that has gone without a word (powered off, cable pulled) is noticed within about a
// minute of silence, as a closed connection would be at once.
constexpr int kKeepAliveIdleS = 30;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 3;

void set_option(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

std::string endpoint_text(const Endpoint& endpoint) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (endpoint.address.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &endpoint.address, sizeof in6);
    inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    std::string text = "[";
    return text.append(host).append("]:").append(std::to_string(ntohs(in6.sin6_port)));
  }
  sockaddr_in in4{};
  std::memcpy(&in4, &endpoint.address, sizeof in4);
  inet_ntop(AF_INET, &in4.sin_addr, host, sizeof host);
  port = ntohs(in4.sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

bool resolve_endpoints(const NetworkAddress& address, std::vector<Endpoint>& endpoints,
                       std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  int status = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (status == EAI_ADDRFAMILY || status == EAI_NONAME) {
    // AI_ADDRCONFIG counts loopback as no address at all, so a machine whose only network is
    // loopback could not reach itself by name: ask once more without it.
    hints.ai_flags = AI_NUMERICSERV;
    status = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  }
  if (status != 0) {
    reason = address.host + ": " + gai_strerror(status);
    return false;
  }
  endpoints.clear();
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint endpoint;
    std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
    endpoint.length = entry->ai_addrlen;
    endpoints.push_back(endpoint);
  }
  freeaddrinfo(found);
  if (endpoints.empty()) {
    reason = address.host + ": no address to connect to";
    return false;
  }
  return true;
}

struct NameLookup::Shared {
  explicit Shared(NetworkAddress looked_up) : address(std::move(looked_up)) {}
  ~Shared() {
    if (event >= 0) close(event);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const NetworkAddress address;
  int event = -1;  // an eventfd, counted up once the answer is there
  std::atomic<bool> done{false};
  // Written by the lookup's thread before done, read only after it.
  bool found = false;
  std::vector<Endpoint> endpoints;
  std::string reason;
};

namespace {

void* look_up(void* argument) {
  // The thread's own reference: the lookup may be given up meanwhile.
  const std::unique_ptr<std::shared_ptr<NameLookup::Shared>> owned(
      static_cast<std::shared_ptr<NameLookup::Shared>*>(argument));
  NameLookup::Shared& shared = **owned;
  shared.found = resolve_endpoints(shared.address, shared.endpoints, shared.reason);
  shared.done.store(true, std::memory_order_release);
  const uint64_t one = 1;
  static_cast<void>(write(shared.event, &one, sizeof one));  // an eventfd counter cannot fill
  return nullptr;
}

}  // namespace

bool NameLookup::start(const NetworkAddress& address, std::string& reason) {
  shared_ = std::make_shared<Shared>(address);
  shared_->event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->event < 0) {
    reason = address.host + ": " + std::strerror(errno);
    return false;
  }
  auto* for_thread = new std::shared_ptr<Shared>(shared_);
  // The thread takes no signal: they are the main thread's, whose waiter they wake.
  sigset_t all{}, previous{};
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread{};
  const int error = pthread_create(&thread, nullptr, look_up, for_thread);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) {
    delete for_thread;
    reason = address.host + ": " + std::strerror(error);
    return false;
  }
  pthread_detach(thread);
  return true;
}

int NameLookup::descriptor() const { return shared_ != nullptr ? shared_->event : -1; }

bool NameLookup::done() const {
  return shared_ != nullptr && shared_->done.load(std::memory_order_acquire);
}

bool NameLookup::take(std::vector<Endpoint>& endpoints, std::string& reason) const {
  if (!done()) return false;
  if (!shared_->found) {
    reason = shared_->reason;
    return false;
  }
  endpoints = shared_->endpoints;
  return true;
}

int start_connect(const Endpoint& endpoint, int& error) {
  const int fd = socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // Negotiation goes out as it is made, in small pieces that must not wait for each other.
  set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleS);
  set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalS);
  set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  int status;
  do {
    status = connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length);
  } while (status < 0 && errno == EINTR);
  if (status < 0 && errno != EINPROGRESS) {
    error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

int connect_progress(int fd) {
  pollfd watch{fd, POLLOUT, 0};
  if (poll(&watch, 1, 0) == 0) return EINPROGRESS;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
  return error;
}

long send_some(int fd, const void* bytes, std::size_t size) {
  ssize_t sent;
  do {
    sent = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0) return sent;
  return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

}  // namespace quern
