#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/waiter.h"
#include "serial/line_source.h"
#include "serial/network_address.h"
#include "serial/tcp_connection.h"
#include "serial/telnet_client.h"

namespace quern {

// How long opening may take at most: the resolver's answer, the connection, then for
// RFC 2217 the server's answers. Each wait goes through wait_unless_stopped, so that the
// user may give it up at once (a key, a termination signal).
inline constexpr int kResolveTimeoutMs = 5000;
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kNegotiationTimeoutMs = 3000;
// The reason of an opening that the user gave up.
inline constexpr const char* kOpeningGivenUp = "opening given up";
// The line's data that comes while opening waits for the server is kept up to this; the rest
// waits in the kernel and, by TCP's flow control, in the server.
inline constexpr std::size_t kEarlyDataLimit = 65536;
// A raw connection is watched this long after it stands, so that a server that takes it only
// to close it (a port already in use, a device it cannot open) is a failure to open.
inline constexpr int kSettleTimeMs = 300;
// Reconnection after a drop: the first attempt after kFirstRetryMs, each further one after
// twice the wait before, up to kLongestRetryMs. A connection counts as standing again, and
// the waits start afresh, only once it has lasted kStableConnectionMs: a server that takes
// connections only to close them is not asked several times a second.
inline constexpr int kFirstRetryMs = 250;
inline constexpr int kLongestRetryMs = 8000;
inline constexpr int kStableConnectionMs = 5000;

// A line reached over TCP, with telnet's COM port option (rfc2217://) or without
// (tcp://). A dropped connection is a lost line: it is connected again in the background,
// without spinning, and the same format is asked for again.
class NetworkLine final : public LineSource {
 public:
  // With wait_if_absent, a server whose name resolves but that does not take the connection
  // (not started yet, or closing it at once) is tried again as a dropped one is.
  explicit NetworkLine(NetworkAddress address, bool wait_if_absent = false)
      : address_(std::move(address)), wait_if_absent_(wait_if_absent) {}
  ~NetworkLine() override { close(); }
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  // Resolves and connects within bounded times; a raw line is watched a moment for a server
  // that closes at once.
  int16_t open() override;
  // RFC 2217: asks the server for the format and waits a bounded time for its answers; false
  // when it closes or refuses the COM port option. A raw line takes any format: the server's
  // configuration sets it.
  bool set_format(const LineParams& line, int32_t baud) override;
  // The rate the server confirmed; 0 for a raw line, or while lost.
  int32_t rate() const override;
  // What the server confirmed, once it has confirmed all three.
  bool frame(LineFrameInForce& frame) const override;
  int32_t read(uint8_t* into, int32_t room) override;
  bool lost() const override { return state_ != State::kUp; }
  bool try_return() override;
  // The connection's socket: for its input, or while it is being made, for writability.
  int wait_descriptor() const override { return fd_; }
  short wait_events() const override {
    return state_ == State::kConnecting ? short{POLLOUT} : short{POLLIN};
  }
  void note_readable() override {}
  int retry_delay_ms() const override;
  void drive_modem_lines(int lines, bool on) override;
  LineErrorCounts error_counts() const override { return errors_; }
  bool reported_io_address(uint16_t&, int16_t&) const override { return false; }
  void close() override;

  const NetworkAddress& address() const { return address_; }
  // The server's side of the COM port option while connected, for an RFC 2217 line.
  const TelnetClient* telnet() const { return telnet_.get(); }

 private:
  enum class State : uint8_t { kClosed, kUp, kDown, kConnecting };

  // One stoppable wait for fd's events (-1: none) until deadline_ms at most; false when the
  // user has asked to stop.
  bool wait_for(int fd, short events, int64_t deadline_ms);
  bool resolve(std::string& reason);
  // The socket connected to the first endpoint that takes the connection, or -1 with the
  // reason of the last failure.
  int connect_to_endpoints(std::string& reason);
  // Takes what the server sends until done() holds or timeout_ms is over, keeping the
  // line's data for read (up to kEarlyDataLimit); false, with the reason, when the server
  // closes the connection (closing_when tells when, for the reason) or the user stops.
  template <typename Done>
  bool watch(int timeout_ms, Done done, const char* closing_when, std::string& reason);
  // Gives the reason to serial_failure_reason(); false, for set_format to return.
  bool fail(const std::string& reason) const;
  void became_up(int fd);
  void drop();
  void wait_for_next_attempt();
  bool flush_output();
  int32_t receive(uint8_t* into, int32_t room);
  void forget_early_data();

  NetworkAddress address_;
  const bool wait_if_absent_;
  std::vector<Endpoint> endpoints_;
  std::size_t endpoint_ = 0;
  bool format_set_ = false;
  RemoteLineRequest request_;
  int modem_lines_on_ = 0;  // TIOCM_DTR and TIOCM_RTS as last driven, for a new connection
  int modem_lines_set_ = 0;
  std::unique_ptr<TelnetClient> telnet_;
  State state_ = State::kClosed;
  int fd_ = -1;
  int retry_ms_ = kFirstRetryMs;
  int64_t next_attempt_ms_ = 0;
  int64_t attempt_deadline_ms_ = 0;
  int64_t up_since_ms_ = 0;
  LineErrorCounts errors_;
  // The line's data that came in while opening waited for the server.
  std::vector<uint8_t> early_;
  std::size_t early_taken_ = 0;
  // The registration of opening's waits with the program's waiter.
  WaitHandle opening_wait_ = -1;
};

}  // namespace quern
