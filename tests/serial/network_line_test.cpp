// Lines on another machine, through the serial service as the monitoring loop uses it: a
// port whose name is an rfc2217:// or tcp:// address, served by a loopback server whose
// side the test plays.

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

#include "base/monotonic_clock.h"
#include "base/waiter.h"
#include "loopback_server.h"
#include "pty_line.h"
#include "serial/serial_service.h"

namespace quern {
namespace {

using test::LoopbackServer;
using test::PortDeviceVariable;
using test::receive_for;
using test::send_all;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint8_t IAC = 255, DO = 253, DONT = 254, WILL = 251, SB = 250, SE = 240, COMPORT = 44;

constexpr LineParams k8N1{9600, 0, 8, 1, 0, 0, 0, 0, 0, 10};
constexpr int32_t k115200 = 115200;

std::string url(const char* scheme, uint16_t port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

bool contains(const Bytes& bytes, const Bytes& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

Bytes com_port(std::initializer_list<uint8_t> command) {
  Bytes bytes = {IAC, SB, COMPORT};
  bytes.insert(bytes.end(), command);
  bytes.insert(bytes.end(), {IAC, SE});
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes every_byte_value() {
  Bytes bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// COM1 named by an address; opened as open_port opens it: the port, then its format.
class NetworkLineTest : public testing::Test {
 protected:
  void TearDown() override { serial_close(1); }

  int16_t open_com1(const std::string& address) {
    name_.reset();  // before the next takes its place: its end unsets the variable
    name_ = std::make_unique<PortDeviceVariable>(1, address);
    int16_t status = serial_open(1, 4096, 16, 0, 0);
    if (status == kSerialOk) status = serial_set_line_rate(1, k8N1, k115200);
    if (status != kSerialOk) serial_close(1);
    return status;
  }

  // Reads as the monitoring loop does, sleeping on the port's descriptor and retry delay
  // between reads, until `want` bytes have come or timeout_ms is over.
  struct Pumped {
    Bytes data;
    uint16_t events = 0;
  };
  Pumped pump(std::size_t want, int timeout_ms) {
    Pumped got;
    const auto start = Clock::now();
    while (got.data.size() < want && elapsed_ms(start) < timeout_ms) {
      uint8_t buffer[512];
      int16_t count = 0, waiting = 0;
      uint16_t events = 0;
      const int16_t status = serial_read_chars(1, buffer, sizeof buffer, count, waiting, events);
      got.events |= events;
      if (status == kSerialOk) {
        got.data.insert(got.data.end(), buffer, buffer + count);
        continue;
      }
      int wait = static_cast<int>(timeout_ms - elapsed_ms(start));
      if (serial_retry_delay_ms(1) >= 0) wait = std::min(wait, serial_retry_delay_ms(1));
      pollfd watch{serial_wait_descriptor(1), serial_wait_events(1), 0};
      if (poll(&watch, watch.fd >= 0 ? 1 : 0, std::max(wait, 0)) > 0) serial_note_readable(1);
    }
    return got;
  }

  SerialLineState line_state() {
    SerialLineState state{};
    serial_line_state(1, state);
    return state;
  }

  std::unique_ptr<PortDeviceVariable> name_;
};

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

TEST_F(NetworkLineTest, RefusedConnectionFailsAtOnceWithItsReason) {
  const std::string address = url("tcp", test::closed_port());
  const auto start = Clock::now();
  EXPECT_EQ(open_com1(address), kSerialNoUart);
  EXPECT_LT(elapsed_ms(start), 1000);
  EXPECT_EQ(
      std::string(serial_failure_reason()),
      address + ": 127.0.0.1:" + address.substr(address.rfind(':') + 1) + ": Connection refused");
}

TEST_F(NetworkLineTest, UnknownHostAndInvalidAddressFailWithTheirReasons) {
  EXPECT_EQ(open_com1("tcp://no-such-host.invalid:2000"), kSerialNoUart);
  EXPECT_EQ(std::string(serial_failure_reason())
                .rfind("tcp://no-such-host.invalid:2000: no-such-host.invalid: ", 0),
            0u)
      << serial_failure_reason();
  EXPECT_EQ(open_com1("tcp://host:99999"), kSerialNoUart);
  EXPECT_EQ(std::string(serial_failure_reason()),
            "tcp://host:99999: no valid rfc2217://HOST:PORT or tcp://HOST:PORT address");
}

struct OpeningCase {
  const char* name;
  const char* scheme;
  std::function<void(int)> server;
  const char* reason;
};

TEST_F(NetworkLineTest, ServerThatClosesOrWillNotSetTheLineFailsTheOpening) {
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
    const auto start = Clock::now();
    EXPECT_EQ(open_com1(url(c.scheme, server.port())), kSerialNoUart);
    EXPECT_LT(elapsed_ms(start), kNegotiationTimeoutMs + 1000);
    EXPECT_EQ(std::string(serial_failure_reason()), url(c.scheme, server.port()) + ": " + c.reason);
  }
}

TEST_F(NetworkLineTest, RawLineCarriesEveryByteAndComesBackAfterADrop) {
  LoopbackServer server;
  ASSERT_EQ(open_com1(url("tcp", server.port())), kSerialOk) << serial_failure_reason();
  EXPECT_EQ(serial_line_rate(1), 0) << "a raw line tells no rate";
  LineFrameInForce frame;
  EXPECT_FALSE(serial_line_frame(1, frame)) << "nor a frame";
  int fd = server.accept_within(1000);
  ASSERT_GE(fd, 0);
  send_all(fd, every_byte_value());
  EXPECT_EQ(pump(256, 2000).data, every_byte_value());

  close(fd);
  // Less than the first wait before a new attempt.
  const Pumped at_drop = pump(1, kFirstRetryMs / 2);
  EXPECT_TRUE(at_drop.data.empty());
  EXPECT_EQ(at_drop.events & kEventRxLost, kEventRxLost);
  EXPECT_FALSE(line_state().present);
  EXPECT_EQ(line_state().losses, 1u);
  EXPECT_EQ(serial_wait_descriptor(1), -1);
  EXPECT_GT(serial_retry_delay_ms(1), 0);

  // The listener's queue takes the connection before the server accepts it.
  pump(1, 2 * kFirstRetryMs);
  fd = server.accept_within(0);
  ASSERT_GE(fd, 0);
  send_all(fd, {'b', 'a', 'c', 'k'});
  EXPECT_EQ(pump(4, 2000).data, (Bytes{'b', 'a', 'c', 'k'}));
  EXPECT_TRUE(line_state().present);
  EXPECT_EQ(line_state().returns, 1u);
  close(fd);
}

TEST_F(NetworkLineTest, ReachesHostsByIpv6AddressAndByNameTryingEachAddress) {
  // "localhost" may name ::1 before 127.0.0.1: a refusal on one address moves on to the next.
  LoopbackServer v6(8, true);
  LoopbackServer v4;
  for (const auto& [address, server] :
       {std::pair<std::string, LoopbackServer*>{"tcp://[::1]:" + std::to_string(v6.port()), &v6},
        {"tcp://localhost:" + std::to_string(v4.port()), &v4}}) {
    SCOPED_TRACE(address);
    ASSERT_EQ(open_com1(address), kSerialOk) << serial_failure_reason();
    const int fd = server->accept_within(1000);
    ASSERT_GE(fd, 0);
    send_all(fd, {'o', 'k'});
    EXPECT_EQ(pump(2, 2000).data, (Bytes{'o', 'k'}));
    close(fd);
    serial_close(1);
  }
}

TEST_F(NetworkLineTest, WhileDownItRetriesWithGrowingWaitsInsteadOfSpinning) {
  LoopbackServer server;
  ASSERT_EQ(open_com1(url("tcp", server.port())), kSerialOk) << serial_failure_reason();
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
  pump(1, 2000);
  done = true;
  closer.join();
  // Waits of 0.25, 0.5 and 1 s fit into two seconds: three attempts, give or take one.
  EXPECT_GE(accepted, 2);
  EXPECT_LE(accepted, 4);
  EXPECT_FALSE(line_state().present);
}

// The server's side of an RFC 2217 opening: takes the option, checks that 115200 8N1 with
// DTR and RTS on is asked for, confirms it.
void agree_and_confirm(int fd) {
  EXPECT_TRUE(contains(receive_for(fd, 2000, 15), {IAC, WILL, COMPORT}));
  send_all(fd, {IAC, DO, COMPORT});
  const Bytes asked = receive_for(fd, 300);
  EXPECT_TRUE(contains(asked, com_port({1, 0x00, 0x01, 0xC2, 0x00}))) << "SET-BAUDRATE 115200";
  EXPECT_TRUE(contains(asked, com_port({2, 8})));
  EXPECT_TRUE(contains(asked, com_port({5, 8}))) << "DTR on";
  EXPECT_TRUE(contains(asked, com_port({5, 11}))) << "RTS on";
  Bytes answer = com_port({101, 0x00, 0x01, 0xC2, 0x00});
  for (const Bytes& part : {com_port({102, 8}), com_port({103, 1}), com_port({104, 1})}) {
    answer.insert(answer.end(), part.begin(), part.end());
  }
  send_all(fd, answer);
}

TEST_F(NetworkLineTest, Rfc2217LineIsSetUpOnEveryConnectionAndCarriesDataAndLineErrors) {
  LoopbackServer server;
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
  ASSERT_EQ(open_com1(url("rfc2217", server.port())), kSerialOk) << serial_failure_reason();
  EXPECT_EQ(serial_line_rate(1), 115200);
  LineFrameInForce frame;
  ASSERT_TRUE(serial_line_frame(1, frame));
  EXPECT_EQ(frame.data_bits, 8);
  EXPECT_EQ(frame.parity, 0);
  EXPECT_EQ(frame.stop_bits, 1);
  const Pumped got = pump(4, 2000);
  EXPECT_EQ(got.data, (Bytes{'a', 0xFF, 'b', 'c'}));
  EXPECT_EQ(got.events & kEventParity, kEventParity);
  LineErrorCounts counts{};
  ASSERT_EQ(serial_error_counts(1, counts), kSerialOk);
  EXPECT_EQ(counts.parity, 1u);
  first.join();

  EXPECT_EQ(pump(1, 500).events & kEventRxLost, kEventRxLost);
  std::thread second([&] {
    const int fd = server.accept_within(3000);
    agree_and_confirm(fd);
    send_all(fd, {'z'});
    receive_for(fd, 300);
    close(fd);
  });
  EXPECT_EQ(pump(1, 3000).data, Bytes{'z'});
  EXPECT_EQ(line_state().returns, 1u);
  second.join();
}

// A server that takes the option and answers with a format that means nothing: the answers
// end the wait, what means nothing is not in force, and the opening says so.
TEST_F(NetworkLineTest, AnswersThatMeanNothingAreToldAndNotTakenAsInForce) {
  const struct {
    const char* name;
    Bytes answers;
    int32_t rate;
    bool frame_known;
    const char* notice;
  } cases[] = {
      {"data size 99, stop size 1.5",
       concat({com_port({101, 0x00, 0x01, 0xC2, 0x00}), com_port({102, 99}), com_port({103, 1}),
               com_port({104, 3})}),
       115200, false, "the server answered an unknown data size 99"},
      {"rate 0",
       concat({com_port({101, 0, 0, 0, 0}), com_port({102, 8}), com_port({103, 1}),
               com_port({104, 1})}),
       0, true, "the server answered rate 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    const Bytes answers = c.answers;
    ServerScript script(server, [&answers](int fd) {
      receive_for(fd, 2000, 15);
      send_all(fd, {IAC, DO, COMPORT});
      receive_for(fd, 200);
      send_all(fd, answers);
      receive_for(fd, 500);
    });
    const auto start = Clock::now();
    ASSERT_EQ(open_com1(url("rfc2217", server.port())), kSerialOk) << serial_failure_reason();
    EXPECT_LT(elapsed_ms(start), kNegotiationTimeoutMs) << "the answers ended the wait";
    EXPECT_EQ(serial_line_rate(1), c.rate);
    LineFrameInForce frame;
    EXPECT_EQ(serial_line_frame(1, frame), c.frame_known);
    EXPECT_EQ(std::string(serial_open_notice()), url("rfc2217", server.port()) + ": " + c.notice);
    serial_close(1);
  }
}

// Every wait of the opening is one the user can end: given up, the opening fails at once.
TEST_F(NetworkLineTest, OpeningThatWaitsIsGivenUpWhenTheUserStops) {
  static int64_t stop_at = 0;
  // The user stops 0.2 s in; the console's wait wakes for that as for a key.
  install_stoppable_wait([](int) {
    program_waiter().wait(20);
    return monotonic_ms() < stop_at;
  });
  // The connection stands in the listener's queue, and nothing answers the COM port option.
  LoopbackServer server;
  const auto start = Clock::now();
  stop_at = monotonic_ms() + 200;
  EXPECT_EQ(open_com1(url("rfc2217", server.port())), kSerialNoUart);
  install_stoppable_wait(nullptr);
  EXPECT_LT(elapsed_ms(start), 1000);
  EXPECT_EQ(std::string(serial_failure_reason()),
            url("rfc2217", server.port()) + ": " + kOpeningGivenUp);
}

}  // namespace
}  // namespace quern
