#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "serial/network_address.h"

// TCP connections to a console server: resolving, connecting without blocking and within a
// bounded time, and the socket options a connection that may stay idle for days needs.
namespace quern {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// "127.0.0.1:2000" or "[::1]:2000".
std::string endpoint_text(const Endpoint& endpoint);

// The host's addresses for the port, IPv6 and IPv4 alike. False, with the resolver's reason,
// when there are none.
bool resolve_endpoints(const NetworkAddress& address, std::vector<Endpoint>& endpoints,
                       std::string& reason);

// Begins connecting: a non-blocking socket, connected or with its connection under way, or
// -1 with error set.
int start_connect(const Endpoint& endpoint, int& error);
// 0 once the connection stands, EINPROGRESS while it is under way, else the error that
// ended it.
int connect_progress(int fd);

// Tries the endpoints in turn until one takes the connection, all within timeout_ms: the
// socket, or -1 with the reason of the last failure.
int connect_within(const std::vector<Endpoint>& endpoints, int timeout_ms, std::string& reason);

// Sends what it can without waiting; the bytes sent (0 when the socket is full), or -1 when the
// connection has failed.
long send_some(int fd, const void* bytes, std::size_t size);

}  // namespace quern
