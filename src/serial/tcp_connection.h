#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/network_address.h"

// TCP connections to a console server: resolving off the program's thread, connecting
// without blocking, and the socket options a connection that may stay idle for days needs.
namespace quern {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// "127.0.0.1:2000" or "[::1]:2000".
std::string endpoint_text(const Endpoint& endpoint);

// The host's addresses for the port, IPv6 and IPv4 alike. False, with the resolver's reason,
// when there are none. Waits for the resolver as long as it takes: see NameLookup.
bool resolve_endpoints(const NetworkAddress& address, std::vector<Endpoint>& endpoints,
                       std::string& reason);

// resolve_endpoints on a thread of its own: a resolver that does not answer (a dead DNS
// server) holds that thread only, while the program's waiter watches descriptor() for the
// answer along with the keys and signals. A lookup given up (its NameLookup gone before it
// was done) finishes on its own, and its answer goes nowhere.
class NameLookup {
 public:
  NameLookup() = default;
  ~NameLookup() = default;
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // Begins looking up the address's host; false, with the reason, when it cannot begin.
  bool start(const NetworkAddress& address, std::string& reason);
  // Readable once the answer is there.
  int descriptor() const;
  bool done() const;
  // Once done: the addresses, or false with the resolver's reason.
  bool take(std::vector<Endpoint>& endpoints, std::string& reason) const;

  // What the lookup and its thread share; the thread keeps it as long as it runs.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Begins connecting: a non-blocking socket, connected or with its connection under way, or
// -1 with error set.
int start_connect(const Endpoint& endpoint, int& error);
// 0 once the connection stands, EINPROGRESS while it is under way, else the error that
// ended it.
int connect_progress(int fd);

// Sends what it can without waiting; the bytes sent (0 when the socket is full), or -1 when the
// connection has failed.
long send_some(int fd, const void* bytes, std::size_t size);

}  // namespace quern
