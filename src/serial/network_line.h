#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/network_address.h"
#include "serial/tcp_connection.h"
#include "serial/telnet_client.h"

namespace quern {

// How long opening may take at most: the connection, then for RFC 2217 the server's answers.
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kNegotiationTimeoutMs = 3000;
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

// A line reached over TCP, with or without telnet's COM port option. A dropped connection
// is a lost device: it is connected again in the background, without spinning, and the same
// format is asked for again.
class NetworkLine {
 public:
  NetworkLine() = default;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;
  ~NetworkLine() { close(); }

  // Connects within a bounded time and, for RFC 2217, waits for the server to take the COM
  // port option and confirm the format. True, or false with the reason.
  bool open(const NetworkAddress& address, const RemoteLineRequest& request, std::string& reason);
  void close();

  // Never waits: up to room bytes of the line's data, 0 when none is waiting now.
  std::size_t read(uint8_t* into, std::size_t room);
  // The events word bits (serial_service.h) gathered since they were last taken: the drop of
  // the connection as a lost byte, the server's line errors as the local line's.
  uint16_t take_events();
  bool lost() const { return state_ != State::kUp; }
  // Connections made again since the latest call; false while it is down.
  bool take_reconnected();

  // For the idle wait: the descriptor to watch (-1 while there is none) and whether its
  // connection is under way, when it is writability that tells.
  int wait_descriptor() const { return fd_; }
  bool connecting() const { return state_ == State::kConnecting; }
  void note_readable() { may_read_ = true; }
  // The longest the wait may last before read should be called again, -1 while the
  // connection stands.
  int retry_delay_ms() const;

  const NetworkAddress& address() const { return address_; }
  // The server's side of the COM port option, for an RFC 2217 line.
  const TelnetClient* telnet() const { return telnet_.get(); }

 private:
  enum class State : uint8_t { kClosed, kUp, kDown, kConnecting };

  // Takes what the server sends at first, the line's data into early_, until it has answered
  // the COM port option or the time for that is over; false, with the reason, when it has
  // closed the connection or refused the option.
  bool watch_opening(std::string& reason);
  void became_up(int fd);
  void drop();
  void wait_for_next_attempt();
  void try_again();
  void check_connecting();
  bool flush_output();
  std::size_t receive(uint8_t* into, std::size_t room);

  NetworkAddress address_;
  RemoteLineRequest request_;
  std::vector<Endpoint> endpoints_;
  std::size_t endpoint_ = 0;
  std::unique_ptr<TelnetClient> telnet_;
  State state_ = State::kClosed;
  int fd_ = -1;
  bool may_read_ = false;
  bool reconnected_ = false;
  uint16_t events_ = 0;
  int retry_ms_ = kFirstRetryMs;
  int64_t next_attempt_ms_ = 0;
  int64_t attempt_deadline_ms_ = 0;
  int64_t up_since_ms_ = 0;
  // The line's data that came in while opening waited for the server's answers.
  std::vector<uint8_t> early_;
  std::size_t early_taken_ = 0;
};

}  // namespace quern
