#include "serial/network_line.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/monotonic_clock.h"
#include "serial/serial_device.h"
#include "serial/serial_status.h"

namespace quern {

int16_t NetworkLine::open() {
  close();
  std::string why = "no valid rfc2217://HOST:PORT or tcp://HOST:PORT address";
  const int fd = !address_.host.empty() && resolve(why) ? connect_to_endpoints(why) : -1;
  // A server that is not there yet is waited for once its name is known; an opening that
  // the user gave up is not.
  const auto awaited = [&] {
    return wait_if_absent_ && !endpoints_.empty() && why != kOpeningGivenUp;
  };
  if (fd < 0) {
    if (awaited()) {
      wait_for_next_attempt();
      return kSerialOk;
    }
    fail(why);
    return kSerialNoUart;
  }
  became_up(fd);
  const auto never = [] { return false; };
  if (telnet_ == nullptr && !watch(kSettleTimeMs, never, " at once", why)) {
    if (awaited()) {
      drop();
      return kSerialOk;
    }
    close();
    fail(why);
    return kSerialNoUart;
  }
  return kSerialOk;
}

bool NetworkLine::wait_for(int fd, short events, int64_t deadline_ms) {
  Waiter& waiter = program_waiter();
  if (opening_wait_ < 0) opening_wait_ = waiter.add();
  waiter.watch(opening_wait_, fd, events);
  waiter.set_deadline_in(opening_wait_, deadline_ms - monotonic_ms());
  const bool going_on = wait_unless_stopped();
  waiter.watch(opening_wait_, -1);
  waiter.clear_deadline(opening_wait_);
  return going_on;
}

bool NetworkLine::resolve(std::string& reason) {
  NameLookup lookup;
  if (!lookup.start(address_, reason)) return false;
  const int64_t deadline = monotonic_ms() + kResolveTimeoutMs;
  while (!lookup.done()) {
    if (monotonic_ms() >= deadline) {
      reason = address_.host + ": no answer from the resolver within " +
               std::to_string(kResolveTimeoutMs / 1000) + " s";
      return false;
    }
    if (!wait_for(lookup.descriptor(), POLLIN, deadline)) {
      reason = kOpeningGivenUp;
      return false;
    }
  }
  return lookup.take(endpoints_, reason);
}

int NetworkLine::connect_to_endpoints(std::string& reason) {
  const int64_t deadline = monotonic_ms() + kConnectTimeoutMs;
  reason = "no address to connect to";
  for (const Endpoint& endpoint : endpoints_) {
    int error = 0;
    const int fd = start_connect(endpoint, error);
    if (fd < 0) {
      reason = endpoint_text(endpoint) + ": " + std::strerror(error);
      continue;
    }
    while ((error = connect_progress(fd)) == EINPROGRESS && monotonic_ms() < deadline) {
      if (!wait_for(fd, POLLOUT, deadline)) {
        ::close(fd);
        reason = kOpeningGivenUp;
        return -1;
      }
    }
    if (error == 0) return fd;
    ::close(fd);
    if (error == EINPROGRESS) {
      reason = endpoint_text(endpoint) + ": no answer within " +
               std::to_string(kConnectTimeoutMs / 1000) + " s";
      break;
    }
    reason = endpoint_text(endpoint) + ": " + std::strerror(error);
  }
  return -1;
}

bool NetworkLine::fail(const std::string& reason) const {
  report_serial_failure(address_.text, reason);
  return false;
}

bool NetworkLine::set_format(const LineParams& line, int32_t baud) {
  request_.format = RemoteLineFormat{
      static_cast<uint32_t>(baud != 0 ? baud : line.baud), static_cast<uint8_t>(line.data_bits),
      static_cast<uint8_t>(line.parity), static_cast<uint8_t>(line.stop_bits)};
  request_.xon_xoff_out = line.xon_xoff_out != 0;
  request_.xon_xoff_in = line.xon_xoff_in != 0;
  request_.cts_flow = line.cts_flow != 0;
  format_set_ = true;
  // A raw line has no settings to give; a lost one is told when it is back.
  if (telnet_ == nullptr) return true;
  telnet_->ask_for(request_);
  flush_output();
  std::string why;
  // The connection may drop while waiting, and the client with it.
  const auto answered_all = [this] {
    return telnet_ == nullptr || telnet_->format_answered() ||
           telnet_->com_port() == TelnetClient::ComPort::kRefused;
  };
  const bool answered = watch(kNegotiationTimeoutMs, answered_all, " before it answered", why);
  // A server that closes the connection before it answers (it has no device to give yet) is
  // one to wait for like any other that is not there: the next connection asks again.
  if (!answered && wait_if_absent_ && state_ == State::kDown) return true;
  if (!answered) return fail(why);
  switch (telnet_->com_port()) {
    case TelnetClient::ComPort::kRefused:
      return fail("the server refuses the COM port option (RFC 2217), so it cannot set the line");
    case TelnetClient::ComPort::kAsked:
      return fail("no answer to the COM port option (RFC 2217) within " +
                  std::to_string(kNegotiationTimeoutMs / 1000) + " s");
    case TelnetClient::ComPort::kAgreed:
      // A server slow to confirm the format, or one whose answers mean nothing, still carries
      // the line; the user is told what of its format is not known.
      if (const std::string doubts = telnet_->doubtful_answers(); !doubts.empty()) {
        report_serial_notice(address_.text, doubts);
      }
      break;
  }
  return true;
}

template <typename Done>
bool NetworkLine::watch(int timeout_ms, Done done, const char* closing_when, std::string& reason) {
  const int64_t deadline = monotonic_ms() + timeout_ms;
  uint8_t buffer[4096];
  while (!done() && monotonic_ms() < deadline) {
    // Beyond the bound the server's bytes are left in the socket: the kernel's window then
    // holds the server back, and nothing is lost.
    const std::size_t room = kEarlyDataLimit - std::min(early_.size(), kEarlyDataLimit);
    if (!wait_for(room > 0 ? fd_ : -1, POLLIN, deadline)) {
      reason = kOpeningGivenUp;
      return false;
    }
    if (room == 0) continue;
    const int32_t got = receive(buffer, static_cast<int32_t>(std::min(sizeof buffer, room)));
    if (got == kLineLost) {
      reason = std::string("the server closed the connection") + closing_when;
      return false;
    }
    if (got > 0) early_.insert(early_.end(), buffer, buffer + got);
  }
  return true;
}

int32_t NetworkLine::rate() const {
  return telnet_ != nullptr ? static_cast<int32_t>(telnet_->confirmed().baud) : 0;
}

bool NetworkLine::frame(LineFrameInForce& frame) const {
  if (telnet_ == nullptr || !telnet_->frame_confirmed()) return false;
  const RemoteLineFormat& confirmed = telnet_->confirmed();
  frame = LineFrameInForce{confirmed.data_bits, confirmed.parity, confirmed.stop_bits};
  return true;
}

int32_t NetworkLine::read(uint8_t* into, int32_t room) {
  if (state_ != State::kUp) return kNothingWaiting;
  if (early_taken_ < early_.size()) {
    const std::size_t count = std::min<std::size_t>(room, early_.size() - early_taken_);
    std::memcpy(into, early_.data() + early_taken_, count);
    early_taken_ += count;
    if (early_taken_ == early_.size()) forget_early_data();
    return static_cast<int32_t>(count);
  }
  return receive(into, room);
}

int32_t NetworkLine::receive(uint8_t* into, int32_t room) {
  ssize_t got;
  do {
    got = recv(fd_, into, static_cast<std::size_t>(room), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingWaiting;
  if (got <= 0) {
    // The server closed the connection, or it broke (reset, keep-alive unanswered).
    drop();
    return kLineLost;
  }
  if (telnet_ == nullptr) return static_cast<int32_t>(got);
  const std::size_t kept = telnet_->decode(into, static_cast<std::size_t>(got));
  errors_ += telnet_->take_line_state_reports();
  // A connection that cannot take the answers has broken; the next read finds out.
  flush_output();
  return static_cast<int32_t>(kept);
}

bool NetworkLine::try_return() {
  const int64_t now = monotonic_ms();
  if (state_ == State::kDown) {
    if (now < next_attempt_ms_) return false;
    // The addresses found at opening are kept: a name looked up again could leave the
    // program waiting for a resolver that does not answer, with the screen and keys stalled.
    int error = 0;
    const int fd = start_connect(endpoints_[endpoint_], error);
    if (fd < 0) {
      endpoint_ = (endpoint_ + 1) % endpoints_.size();
      wait_for_next_attempt();
      return false;
    }
    fd_ = fd;
    state_ = State::kConnecting;
    attempt_deadline_ms_ = now + kConnectTimeoutMs;
  }
  if (state_ == State::kConnecting) {
    const int progress = connect_progress(fd_);
    if (progress == 0) {
      became_up(fd_);
    } else if (progress != EINPROGRESS || now >= attempt_deadline_ms_) {
      ::close(fd_);
      fd_ = -1;
      endpoint_ = (endpoint_ + 1) % endpoints_.size();
      wait_for_next_attempt();
    }
  }
  return state_ == State::kUp;
}

int NetworkLine::retry_delay_ms() const {
  const int64_t now = monotonic_ms();
  switch (state_) {
    case State::kDown:
      return static_cast<int>(std::max<int64_t>(next_attempt_ms_ - now, 0));
    case State::kConnecting:
      return static_cast<int>(std::max<int64_t>(attempt_deadline_ms_ - now, 0));
    case State::kUp:
    case State::kClosed:
      break;
  }
  return -1;
}

void NetworkLine::drive_modem_lines(int lines, bool on) {
  lines &= TIOCM_DTR | TIOCM_RTS;
  modem_lines_set_ |= lines;
  modem_lines_on_ = on ? modem_lines_on_ | lines : modem_lines_on_ & ~lines;
  if (telnet_ == nullptr) return;
  if (lines & TIOCM_DTR) telnet_->set_modem_line(TelnetClient::ModemLine::kDtr, on);
  if (lines & TIOCM_RTS) telnet_->set_modem_line(TelnetClient::ModemLine::kRts, on);
  flush_output();
}

void NetworkLine::became_up(int fd) {
  fd_ = fd;
  state_ = State::kUp;
  up_since_ms_ = monotonic_ms();
  if (address_.scheme != NetworkAddress::Scheme::kRfc2217) return;
  // A new connection is a new negotiation: the same format and modem lines are asked for.
  telnet_ = std::make_unique<TelnetClient>();
  if (format_set_) telnet_->ask_for(request_);
  for (const auto& [bit, line] : {std::pair{TIOCM_DTR, TelnetClient::ModemLine::kDtr},
                                  std::pair{TIOCM_RTS, TelnetClient::ModemLine::kRts}}) {
    if (modem_lines_set_ & bit) telnet_->set_modem_line(line, (modem_lines_on_ & bit) != 0);
  }
  flush_output();
}

void NetworkLine::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  telnet_.reset();
  forget_early_data();
  if (monotonic_ms() - up_since_ms_ >= kStableConnectionMs) retry_ms_ = kFirstRetryMs;
  wait_for_next_attempt();
}

void NetworkLine::wait_for_next_attempt() {
  state_ = State::kDown;
  next_attempt_ms_ = monotonic_ms() + retry_ms_;
  retry_ms_ = std::min(retry_ms_ * 2, kLongestRetryMs);
}

bool NetworkLine::flush_output() {
  if (telnet_ == nullptr || telnet_->output().empty()) return true;
  const std::vector<uint8_t>& output = telnet_->output();
  const long sent = send_some(fd_, output.data(), output.size());
  if (sent < 0) return false;
  telnet_->drop_output(static_cast<std::size_t>(sent));
  return true;
}

void NetworkLine::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::kClosed;
  telnet_.reset();
  endpoints_.clear();
  endpoint_ = 0;
  retry_ms_ = kFirstRetryMs;
  forget_early_data();
  if (opening_wait_ >= 0) program_waiter().remove(opening_wait_);
  opening_wait_ = -1;
}

void NetworkLine::forget_early_data() {
  // Its memory goes back as well: a server that streamed while opening waited must not
  // leave the program larger for the rest of the run.
  std::vector<uint8_t>().swap(early_);
  early_taken_ = 0;
}

}  // namespace quern
