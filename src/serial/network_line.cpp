#include "serial/network_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/monotonic_clock.h"
#include "serial/serial_service.h"

namespace quern {

namespace {

// While negotiation answers wait in a full socket, they are offered again this often.
constexpr int kResendDelayMs = 100;

uint16_t events_of_line_errors(uint8_t errors) {
  uint16_t events = 0;
  if (errors & kLineStateParity) events |= kEventParity;
  if (errors & kLineStateFraming) events |= kEventFraming;
  if (errors & kLineStateOverrun) events |= kEventOverrun;
  if (errors & kLineStateBreak) events |= kEventBreak;
  return events;
}

}  // namespace

bool NetworkLine::open(const NetworkAddress& address, const RemoteLineRequest& request,
                       std::string& reason) {
  close();
  address_ = address;
  request_ = request;
  std::string why;
  if (!resolve_endpoints(address, endpoints_, why)) {
    reason = address.text + ": " + why;
    return false;
  }
  const int fd = connect_within(endpoints_, kConnectTimeoutMs, why);
  if (fd < 0) {
    reason = address.text + ": " + why;
    return false;
  }
  became_up(fd);
  const bool answered = watch_opening(why);
  if (!answered) {
    close();
    reason = address.text + ": " + why;
    return false;
  }
  // A connection that stood at start is no reconnection.
  reconnected_ = false;
  return true;
}

bool NetworkLine::watch_opening(std::string& reason) {
  const bool telnet = telnet_ != nullptr;
  const int64_t deadline = monotonic_ms() + (telnet ? kNegotiationTimeoutMs : kSettleTimeMs);
  uint8_t buffer[4096];
  for (;;) {
    if (telnet &&
        (telnet_->format_confirmed() || telnet_->com_port() == TelnetClient::ComPort::kRefused)) {
      break;
    }
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) break;
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) continue;
    may_read_ = true;
    const std::size_t got = receive(buffer, sizeof buffer);
    if (state_ != State::kUp) {
      reason = telnet ? "the server closed the connection before it answered"
                      : "the server closed the connection at once";
      return false;
    }
    early_.insert(early_.end(), buffer, buffer + got);
  }
  if (!telnet) return true;
  switch (telnet_->com_port()) {
    case TelnetClient::ComPort::kRefused:
      reason = "the server refuses the COM port option (RFC 2217), so it cannot set the line";
      return false;
    case TelnetClient::ComPort::kAsked:
      reason = "no answer to the COM port option (RFC 2217) within " +
               std::to_string(kNegotiationTimeoutMs / 1000) + " s";
      return false;
    case TelnetClient::ComPort::kAgreed:
      // A server slow to confirm the format still carries the line.
      return true;
  }
  return true;
}

void NetworkLine::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::kClosed;
  telnet_.reset();
  endpoints_.clear();
  endpoint_ = 0;
  may_read_ = false;
  reconnected_ = false;
  events_ = 0;
  retry_ms_ = kFirstRetryMs;
  early_.clear();
  early_taken_ = 0;
}

std::size_t NetworkLine::read(uint8_t* into, std::size_t room) {
  if (state_ == State::kDown && monotonic_ms() >= next_attempt_ms_) try_again();
  if (state_ == State::kConnecting) check_connecting();
  if (state_ != State::kUp || room == 0) return 0;
  if (early_taken_ < early_.size()) {
    const std::size_t count = std::min(room, early_.size() - early_taken_);
    std::memcpy(into, early_.data() + early_taken_, count);
    early_taken_ += count;
    if (early_taken_ == early_.size()) {
      early_.clear();
      early_taken_ = 0;
    }
    return count;
  }
  if (telnet_ != nullptr && !telnet_->output().empty() && !flush_output()) {
    drop();
    return 0;
  }
  if (!may_read_) return 0;
  return receive(into, room);
}

std::size_t NetworkLine::receive(uint8_t* into, std::size_t room) {
  ssize_t got;
  do {
    got = recv(fd_, into, room, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    may_read_ = false;
    return 0;
  }
  if (got <= 0) {
    // The server closed the connection, or it broke (reset, keep-alive unanswered).
    drop();
    return 0;
  }
  if (telnet_ == nullptr) return static_cast<std::size_t>(got);
  const std::size_t kept = telnet_->decode(into, static_cast<std::size_t>(got));
  events_ |= events_of_line_errors(telnet_->take_line_errors());
  if (!flush_output()) drop();
  return kept;
}

uint16_t NetworkLine::take_events() {
  const uint16_t events = events_;
  events_ = 0;
  return events;
}

bool NetworkLine::take_reconnected() {
  const bool reconnected = reconnected_ && state_ == State::kUp;
  reconnected_ = false;
  return reconnected;
}

int NetworkLine::retry_delay_ms() const {
  const int64_t now = monotonic_ms();
  switch (state_) {
    case State::kDown:
      return static_cast<int>(std::max<int64_t>(next_attempt_ms_ - now, 0));
    case State::kConnecting:
      return static_cast<int>(std::max<int64_t>(attempt_deadline_ms_ - now, 0));
    case State::kUp:
      if (early_taken_ < early_.size()) return 0;
      return telnet_ != nullptr && !telnet_->output().empty() ? kResendDelayMs : -1;
    case State::kClosed:
      break;
  }
  return -1;
}

void NetworkLine::became_up(int fd) {
  fd_ = fd;
  state_ = State::kUp;
  may_read_ = true;
  reconnected_ = true;
  up_since_ms_ = monotonic_ms();
  if (address_.scheme == NetworkAddress::Scheme::kRfc2217) {
    telnet_ = std::make_unique<TelnetClient>(request_);
    if (!flush_output()) drop();
  }
}

void NetworkLine::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  telnet_.reset();
  early_.clear();
  early_taken_ = 0;
  may_read_ = false;
  events_ |= kEventRxLost;
  if (monotonic_ms() - up_since_ms_ >= kStableConnectionMs) retry_ms_ = kFirstRetryMs;
  wait_for_next_attempt();
}

void NetworkLine::wait_for_next_attempt() {
  state_ = State::kDown;
  next_attempt_ms_ = monotonic_ms() + retry_ms_;
  retry_ms_ = std::min(retry_ms_ * 2, kLongestRetryMs);
}

void NetworkLine::try_again() {
  // The addresses found at opening are kept: a name looked up again could leave the program
  // waiting for a resolver that does not answer, with the screen and keys stalled meanwhile.
  const Endpoint& endpoint = endpoints_[endpoint_];
  int error = 0;
  const int fd = start_connect(endpoint, error);
  if (fd < 0) {
    endpoint_ = (endpoint_ + 1) % endpoints_.size();
    wait_for_next_attempt();
    return;
  }
  fd_ = fd;
  state_ = State::kConnecting;
  attempt_deadline_ms_ = monotonic_ms() + kConnectTimeoutMs;
}

void NetworkLine::check_connecting() {
  const int progress = connect_progress(fd_);
  if (progress == 0) {
    became_up(fd_);
    return;
  }
  if (progress == EINPROGRESS && monotonic_ms() < attempt_deadline_ms_) return;
  ::close(fd_);
  fd_ = -1;
  endpoint_ = (endpoint_ + 1) % endpoints_.size();
  wait_for_next_attempt();
}

bool NetworkLine::flush_output() {
  const std::vector<uint8_t>& output = telnet_->output();
  if (output.empty()) return true;
  const long sent = send_some(fd_, output.data(), output.size());
  if (sent < 0) return false;
  telnet_->drop_output(static_cast<std::size_t>(sent));
  return true;
}

}  // namespace quern
