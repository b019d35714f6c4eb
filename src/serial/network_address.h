#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quern {

// A line on another machine: rfc2217://HOST:PORT (telnet with the COM port option, whose
// server takes the line format from the program) or tcp://HOST:PORT (the line's bytes as
// they come). HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkAddress {
  enum class Scheme : uint8_t { kRfc2217, kTcp };
  Scheme scheme = Scheme::kTcp;
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
  std::string text;  // as given, for messages
};

// Whether text is written as an address ("scheme://..."), whatever the scheme: such a text
// never names a device path.
bool looks_like_network_address(std::string_view text);

// Empty when text is a valid address, stored in address; otherwise why it is not.
std::string parse_network_address(std::string_view text, NetworkAddress& address);

}  // namespace quern
