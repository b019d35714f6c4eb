#include "serial/network_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "loopback_server.h"
#include "serial/serial_service.h"

namespace quern {
namespace {

using test::LoopbackServer;
using test::receive_for;
using test::send_all;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint8_t IAC = 255, DO = 253, DONT = 254, WILL = 251, SB = 250, SE = 240, COMPORT = 44;

const RemoteLineRequest k115200_8N1{{115200, 8, 0, 1}};

NetworkAddress address_of(const std::string& text) {
  NetworkAddress address;
  EXPECT_EQ(parse_network_address(text, address), "");
  return address;
}

std::string url(const char* scheme, uint16_t port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

bool contains(const Bytes& bytes, const Bytes& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Reads the line the way the monitoring loop does, waiting on its descriptor and retry delay
// between reads, until `want` bytes have come or timeout_ms is over.
struct Pumped {
  Bytes data;
  uint16_t events = 0;
};
Pumped pump(NetworkLine& line, std::size_t want, int timeout_ms) {
  Pumped got;
  const auto start = Clock::now();
  while (got.data.size() < want && elapsed_ms(start) < timeout_ms) {
    uint8_t buffer[512];
    const std::size_t n = line.read(buffer, sizeof buffer);
    got.data.insert(got.data.end(), buffer, buffer + n);
    got.events |= line.take_events();
    if (n != 0) continue;
    int wait = static_cast<int>(timeout_ms - elapsed_ms(start));
    if (line.retry_delay_ms() >= 0) wait = std::min(wait, line.retry_delay_ms());
    pollfd watch{line.wait_descriptor(), static_cast<short>(line.connecting() ? POLLOUT : POLLIN),
                 0};
    if (poll(&watch, watch.fd >= 0 ? 1 : 0, std::max(wait, 0)) > 0) line.note_readable();
  }
  return got;
}

// Runs a server's side of one connection on a thread of its own, while the test opens.
class ServerScript {
 public:
  ServerScript(LoopbackServer& server, std::function<void(int)> script)
      : thread_([&server, script] {
          const int fd = server.accept_within(10000);
          if (fd < 0) return;
          script(fd);
          close(fd);
        }) {}
  ~ServerScript() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST(NetworkLine, RefusedConnectionFailsAtOnceWithItsReason) {
  const std::string text = url("tcp", test::closed_port());
  NetworkLine line;
  std::string reason;
  const auto start = Clock::now();
  EXPECT_FALSE(line.open(address_of(text), k115200_8N1, reason));
  EXPECT_LT(elapsed_ms(start), 1000);
  EXPECT_EQ(reason,
            text + ": 127.0.0.1:" + text.substr(text.rfind(':') + 1) + ": Connection refused");
}

TEST(NetworkLine, UnknownHostFailsWithTheResolversReason) {
  NetworkLine line;
  std::string reason;
  EXPECT_FALSE(line.open(address_of("tcp://no-such-host.invalid:2000"), k115200_8N1, reason));
  EXPECT_EQ(reason.rfind("tcp://no-such-host.invalid:2000: no-such-host.invalid: ", 0), 0u)
      << reason;
}

struct OpeningCase {
  const char* name;
  const char* scheme;
  std::function<void(int)> server;
  const char* reason;
};

TEST(NetworkLine, ServerThatClosesOrWillNotSetTheLineFailsTheOpening) {
  const OpeningCase cases[] = {
      {"raw, closed at once", "tcp", [](int) {}, "the server closed the connection at once"},
      {"telnet, closed at once", "rfc2217", [](int) {},
       "the server closed the connection before it answered"},
      {"telnet, closed after some text", "rfc2217",
       [](int fd) {
         send_all(fd, {'b', 'u', 's', 'y', '\r', '\n'});
       },
       "the server closed the connection before it answered"},
      {"telnet without the COM port option", "rfc2217",
       [](int fd) {
         send_all(fd, {IAC, DONT, COMPORT});
         receive_for(fd, 500);
       },
       "the server refuses the COM port option (RFC 2217), so it cannot set the line"},
      {"no telnet at all", "rfc2217",
       [](int fd) {
         send_all(fd, {'l', 'o', 'g', '\n'});
         receive_for(fd, 4000);
       },
       "no answer to the COM port option (RFC 2217) within 3 s"},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    ServerScript script(server, c.server);
    NetworkLine line;
    std::string reason;
    const auto start = Clock::now();
    EXPECT_FALSE(line.open(address_of(url(c.scheme, server.port())), k115200_8N1, reason));
    EXPECT_LT(elapsed_ms(start), kNegotiationTimeoutMs + 1000);
    EXPECT_EQ(reason, url(c.scheme, server.port()) + ": " + c.reason);
  }
}

TEST(NetworkLine, HostThatDoesNotAnswerFailsWithinTheConnectTimeout) {
  // A listener whose queue is full drops further connection requests unanswered, as a host
  // that has gone silent does.
  LoopbackServer server(0);
  std::vector<Endpoint> endpoints;
  std::string why;
  ASSERT_TRUE(resolve_endpoints(address_of(url("tcp", server.port())), endpoints, why));
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int error = 0;
    fillers.push_back(start_connect(endpoints[0], error));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  NetworkLine line;
  std::string reason;
  const auto start = Clock::now();
  EXPECT_FALSE(line.open(address_of(url("tcp", server.port())), k115200_8N1, reason));
  EXPECT_GE(elapsed_ms(start), kConnectTimeoutMs - 100);
  EXPECT_LT(elapsed_ms(start), kConnectTimeoutMs + 1500);
  EXPECT_NE(reason.find("no answer within 5 s"), std::string::npos) << reason;
  for (int fd : fillers) close(fd);
}

Bytes every_byte_value() {
  Bytes bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

TEST(NetworkLine, RawLineCarriesEveryByteAndComesBackAfterADrop) {
  LoopbackServer server;
  NetworkLine line;
  std::string reason;
  ASSERT_TRUE(line.open(address_of(url("tcp", server.port())), k115200_8N1, reason)) << reason;
  EXPECT_EQ(line.telnet(), nullptr);
  int fd = server.accept_within(1000);
  ASSERT_GE(fd, 0);
  send_all(fd, every_byte_value());
  EXPECT_EQ(pump(line, 256, 2000).data, every_byte_value());
  EXPECT_FALSE(line.take_reconnected());

  close(fd);
  // Less than the first wait before a new attempt.
  const Pumped at_drop = pump(line, 1, kFirstRetryMs / 2);
  EXPECT_TRUE(at_drop.data.empty());
  EXPECT_EQ(at_drop.events & kEventRxLost, kEventRxLost);
  EXPECT_TRUE(line.lost());
  EXPECT_EQ(line.wait_descriptor(), -1);
  EXPECT_GT(line.retry_delay_ms(), 0);
  EXPECT_FALSE(line.take_reconnected());

  // The listener's queue takes the connection before the server accepts it.
  pump(line, 1, 2 * kFirstRetryMs);
  fd = server.accept_within(0);
  ASSERT_GE(fd, 0);
  send_all(fd, {'b', 'a', 'c', 'k'});
  EXPECT_EQ(pump(line, 4, 2000).data, (Bytes{'b', 'a', 'c', 'k'}));
  EXPECT_FALSE(line.lost());
  EXPECT_TRUE(line.take_reconnected());
  close(fd);
}

TEST(NetworkLine, WhileDownItRetriesWithGrowingWaitsInsteadOfSpinning) {
  LoopbackServer server;
  NetworkLine line;
  std::string reason;
  ASSERT_TRUE(line.open(address_of(url("tcp", server.port())), k115200_8N1, reason)) << reason;
  close(server.accept_within(1000));
  // The server takes each connection only to close it at once.
  std::atomic<int> accepted = 0;
  std::atomic<bool> done = false;
  std::thread closer([&] {
    while (!done) {
      const int fd = server.accept_within(100);
      if (fd >= 0) {
        ++accepted;
        close(fd);
      }
    }
  });
  pump(line, 1, 2000);
  done = true;
  closer.join();
  // Waits of 0.25, 0.5 and 1 s fit into two seconds: three attempts, give or take one.
  EXPECT_GE(accepted, 2);
  EXPECT_LE(accepted, 4);
  EXPECT_TRUE(line.lost());
}

Bytes com_port(std::initializer_list<uint8_t> command) {
  Bytes bytes = {IAC, SB, COMPORT};
  bytes.insert(bytes.end(), command);
  bytes.insert(bytes.end(), {IAC, SE});
  return bytes;
}

// The server's side of an RFC 2217 opening: takes the option, confirms 115200 8N1.
void agree_and_confirm(int fd) {
  EXPECT_TRUE(contains(receive_for(fd, 2000, 15), {IAC, WILL, COMPORT}));
  send_all(fd, {IAC, DO, COMPORT});
  const Bytes asked = receive_for(fd, 300);
  EXPECT_TRUE(contains(asked, com_port({1, 0x00, 0x01, 0xC2, 0x00}))) << "SET-BAUDRATE 115200";
  Bytes answer = com_port({101, 0x00, 0x01, 0xC2, 0x00});
  for (const Bytes& part : {com_port({102, 8}), com_port({103, 1}), com_port({104, 1})}) {
    answer.insert(answer.end(), part.begin(), part.end());
  }
  send_all(fd, answer);
}

TEST(NetworkLine, Rfc2217LineIsSetUpOnEveryConnectionAndCarriesDataAndLineErrors) {
  LoopbackServer server;
  NetworkLine line;
  std::string reason;
  std::thread first([&] {
    const int fd = server.accept_within(3000);
    agree_and_confirm(fd);
    // Data before, between and after commands; a 0xFF arrives doubled; a parity error.
    Bytes rest = {'a', IAC, IAC, 'b'};
    const Bytes parity = com_port({106, 0x04});
    rest.insert(rest.end(), parity.begin(), parity.end());
    rest.push_back('c');
    send_all(fd, rest);
    receive_for(fd, 300);
    close(fd);
  });
  const bool opened = line.open(address_of(url("rfc2217", server.port())), k115200_8N1, reason);
  ASSERT_TRUE(opened) << reason;
  ASSERT_NE(line.telnet(), nullptr);
  EXPECT_TRUE(line.telnet()->format_confirmed());
  EXPECT_EQ(line.telnet()->confirmed().baud, 115200u);
  const Pumped got = pump(line, 4, 2000);
  EXPECT_EQ(got.data, (Bytes{'a', 0xFF, 'b', 'c'}));
  EXPECT_EQ(got.events & kEventParity, kEventParity);
  first.join();

  EXPECT_EQ(pump(line, 1, 500).events & kEventRxLost, kEventRxLost);
  std::thread second([&] {
    const int fd = server.accept_within(3000);
    agree_and_confirm(fd);
    send_all(fd, {'z'});
    receive_for(fd, 300);
    close(fd);
  });
  EXPECT_EQ(pump(line, 1, 3000).data, Bytes{'z'});
  EXPECT_TRUE(line.take_reconnected());
  second.join();
  EXPECT_TRUE(line.telnet() == nullptr || line.telnet()->format_confirmed());
}

}  // namespace
}  // namespace quern
