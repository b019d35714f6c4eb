#include "serial/network_address.h"

namespace quern {

namespace {

bool is_scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme before "://", or 0 when text does not begin with one.
std::size_t scheme_length(std::string_view text) {
  const std::size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0) return 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (!is_scheme_char(text[i], i == 0)) return 0;
  }
  return end;
}

bool parse_port(std::string_view digits, uint16_t& port) {
  // Five digits at most keep value under 100000, so it cannot overflow; 00080 passes as 80, but
  // 000080 is refused.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool looks_like_network_address(std::string_view text) { return scheme_length(text) != 0; }

std::string parse_network_address(std::string_view text, NetworkAddress& address) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  const std::size_t length = scheme_length(text);
  if (length == 0) return quoted + " is no address of the form SCHEME://HOST:PORT";
  const std::string_view scheme = text.substr(0, length);
  NetworkAddress parsed;
  if (scheme == "rfc2217") {
    parsed.scheme = NetworkAddress::Scheme::kRfc2217;
  } else if (scheme == "tcp") {
    parsed.scheme = NetworkAddress::Scheme::kTcp;
  } else {
    return quoted.append(": unknown scheme \"").append(scheme).append("\" (rfc2217 or tcp)");
  }
  const std::string_view rest = text.substr(length + 3);
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return quoted + ": the IPv6 address has no closing ]";
    // For [::1]:7000 close is 4, so the host is the 3 characters from 1 and the port starts at 6.
    host = rest.substr(1, close - 1);
    if (close + 1 >= rest.size() || rest[close + 1] != ':') {
      return quoted + ": the port is missing (HOST:PORT)";
    }
    port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return quoted + ": the port is missing (HOST:PORT)";
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    // Splitting at the last colon turns ::1:7000 into ::1 and 7000; a colon left in the host
    // reveals the missing brackets.
    if (host.find(':') != std::string_view::npos) {
      return quoted + ": an IPv6 address goes in brackets ([::1]:PORT)";
    }
  }
  if (host.empty()) return quoted + ": the host is missing";
  for (char c : host) {
    // Without the cast, bytes above 127 would be negative where char is signed and be refused like
    // control characters.
    if (c == '/' || c == '@' || c == '[' || c == ']' || static_cast<unsigned char>(c) <= ' ') {
      return quoted + ": the host holds a character no host name has";
    }
  }
  if (!parse_port(port, parsed.port)) {
    return quoted + ": the port must be a number from 1 to 65535";
  }
  parsed.host = std::string(host);
  parsed.text = std::string(text);
  address = parsed;
  return {};
}

}  // namespace quern
