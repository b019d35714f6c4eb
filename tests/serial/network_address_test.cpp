/*
 * Runs tables of good and bad addresses through the parser, and checks separately how an address
 * is told from a device path. A good address gives an empty reason and a filled record; a bad one
 * gives a reason and leaves the record as it was.
 */
#include "serial/network_address.h"

#include <gtest/gtest.h>

namespace quern {
namespace {

using Scheme = NetworkAddress::Scheme;

struct GoodCase {
  const char* text;
  Scheme scheme;
  const char* host;
  uint16_t port;
};

// Brackets around an IPv6 host are dropped but its zone, as in %eth0, is kept. Leading zeros in a
// port do not count, so 00023 is 23, and 1 and 65535 are the ends of the range.
const GoodCase kGood[] = {
    {"rfc2217://127.0.0.1:2000", Scheme::kRfc2217, "127.0.0.1", 2000},
    {"tcp://console-7.lab:65535", Scheme::kTcp, "console-7.lab", 65535},
    {"tcp://[::1]:1", Scheme::kTcp, "::1", 1},
    {"rfc2217://[fe80::1%eth0]:7000", Scheme::kRfc2217, "fe80::1%eth0", 7000},
    {"tcp://localhost:00023", Scheme::kTcp, "localhost", 23},
};

TEST(NetworkAddress, TakesBothSchemesWithNamesAndAddressesOfEitherFamily) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(looks_like_network_address(c.text));
    NetworkAddress address;
    EXPECT_EQ(parse_network_address(c.text, address), "");
    EXPECT_EQ(address.scheme, c.scheme);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.text, c.text);
  }
}

struct BadCase {
  const char* text;
  const char* reason;
};

const BadCase kBad[] = {
    {"telnet://host:23", "unknown scheme \"telnet\""},
    {"tcp://host", "the port is missing"},
    {"tcp://host:", "the port must be a number from 1 to 65535"},
    {"tcp://host:0", "the port must be a number from 1 to 65535"},
    {"tcp://host:65536", "the port must be a number from 1 to 65535"},
    {"tcp://host:123456", "the port must be a number from 1 to 65535"},
    {"tcp://host:-1", "the port must be a number from 1 to 65535"},
    {"tcp://host:20x0", "the port must be a number from 1 to 65535"},
    {"tcp://host:2000/path", "the port must be a number from 1 to 65535"},
    {"tcp://:2000", "the host is missing"},
    {"tcp://[]:2000", "the host is missing"},
    {"tcp://::1:2000", "an IPv6 address goes in brackets"},
    {"tcp://[::1:2000", "the IPv6 address has no closing ]"},
    {"tcp://[::1]2000", "the port is missing"},
    {"tcp://user@host:2000", "the host holds a character no host name has"},
    {"tcp://ho st:2000", "the host holds a character no host name has"},
};

TEST(NetworkAddress, RefusesMalformedAddressesSayingWhy) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.text);
    NetworkAddress address;
    // A marker that no address in the table contains, so a port stored before the refusal would
    // show.
    address.port = 9;
    const std::string reason = parse_network_address(c.text, address);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // The message must also quote the address, so that a user can see which one was refused.
    EXPECT_NE(reason.find(c.text), std::string::npos) << reason;
    EXPECT_EQ(address.port, 9) << "a refused address leaves the record alone";
  }
}

TEST(NetworkAddress, TellsAddressesFromDevicePaths) {
  for (const char* path : {"/dev/ttyUSB0", "ttyS0", "./tcp://x:1", "1", "://x:1", "9p://x"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(looks_like_network_address(path));
  }
  // An unknown scheme still counts as an address, so it can reach the parser and be refused by
  // name instead of being taken for a device path.
  EXPECT_TRUE(looks_like_network_address("ssh://host:22"));
}

}  // namespace
}  // namespace quern
