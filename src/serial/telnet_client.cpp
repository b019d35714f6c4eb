/*
 * Runs the byte-level telnet conversation with a console server, without touching a socket: the
 * caller passes received bytes to decode() and sends what gathers in output_. decode() is a state
 * machine that keeps its place between calls; it squeezes line data to the front of the buffer and
 * hands option verbs to negotiate() and finished subnegotiations to com_port_answer(). Line
 * settings and modem lines asked for early are stored, and go out from on_enabled_us() once the
 * server agrees to the COM port option. The server's replies then fill answers_, confirmed_ and
 * known_, which the format queries read. All outgoing bytes pass through queue(), which bounds
 * them.
 */
#include "serial/telnet_client.h"

#include <cstring>
#include <string>

namespace quern {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionComPort = 44;

// COM port commands as the client sends them; the server answers each with its code + 100.
constexpr uint8_t kSignature = 0;
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kServerOffset = 100;

// Values of SET-CONTROL.
constexpr uint8_t kControlNoFlow = 1;
constexpr uint8_t kControlXonXoff = 2;
constexpr uint8_t kControlHardware = 3;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlRtsOff = 12;
constexpr uint8_t kControlXonXoffInbound = 15;

// Error bits of the server's line-state notifications; the client asks only for these.
constexpr uint8_t kLineStateOverrun = 0x02;
constexpr uint8_t kLineStateParity = 0x04;
constexpr uint8_t kLineStateFraming = 0x08;
constexpr uint8_t kLineStateBreak = 0x10;
constexpr uint8_t kLineStateErrors =
    kLineStateOverrun | kLineStateParity | kLineStateFraming | kLineStateBreak;

// One bit in known_ for each format field. The header's masks rely on these values: 0x0E is data
// size, parity and stop size, and 0x0F adds the rate.
constexpr uint8_t kFieldBaud = 0x01;
constexpr uint8_t kFieldDataSize = 0x02;
constexpr uint8_t kFieldParity = 0x04;
constexpr uint8_t kFieldStopSize = 0x08;

constexpr char kOwnSignature[] = "Quern";

}  // namespace

TelnetClient::TelnetClient() {
  output_.reserve(kOutputLimit);
  sub_.reserve(kSubLimit);
  // The states must match the requests queued below. With kWantYes, the server's agreement is
  // taken as the answer to our request; from kNo it would look like a fresh offer and be answered
  // again. The server's own side of the COM port option stays kNo, so an offer of it is refused.
  him_[kOptionBinary] = Side::kWantYes;
  him_[kOptionSuppressGoAhead] = Side::kWantYes;
  us_[kOptionBinary] = Side::kWantYes;
  us_[kOptionSuppressGoAhead] = Side::kWantYes;
  us_[kOptionComPort] = Side::kWantYes;
  send({kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary, kIac, kDo, kOptionSuppressGoAhead,
        kIac, kWill, kOptionSuppressGoAhead, kIac, kWill, kOptionComPort});
}

std::size_t TelnetClient::decode(uint8_t* data, std::size_t length) {
  std::size_t out = 0;
  std::size_t in = 0;
  // Every input byte yields at most one data byte, so writing behind the reader is safe.
  while (in < length) {
    const uint8_t byte = data[in];
    switch (state_) {
      case State::kData:
      case State::kDataAfterCr:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else if (state_ == State::kDataAfterCr && byte == 0) {
          // Without binary transmission a server sends a lone carriage return as CR NUL.
          state_ = State::kData;
        } else {
          data[out++] = byte;
          // A NUL is dropped only directly after a carriage return, and only while the server's
          // side is not in binary mode. In binary mode CR NUL is two bytes of line data and both
          // are kept.
          state_ = (byte == '\r' && him_[kOptionBinary] != Side::kYes) ? State::kDataAfterCr
                                                                       : State::kData;
        }
        break;
      case State::kCommand:
        if (byte == kIac) {
          // A doubled 255 stands for one data byte of 255, so the two input bytes 255 255 yield
          // one output byte.
          data[out++] = kIac;
          state_ = State::kData;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else {
          // A subnegotiation begins; anything else (no-operation, go-ahead, data mark, a
          // stray end of subnegotiation, a byte that is no command) means nothing here.
          state_ = byte == kSb ? State::kSubOption : State::kData;
        }
        break;
      case State::kOption:
        negotiate(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSubOption:
        sub_option_ = byte;
        sub_.clear();
        sub_overflow_ = false;
        state_ = State::kSub;
        break;
      case State::kSub:
        if (byte == kIac) {
          state_ = State::kSubCommand;
        } else {
          keep_in_subnegotiation(byte);
        }
        break;
      case State::kSubCommand:
        if (byte == kSe) {
          finish_subnegotiation();
          state_ = State::kData;
        } else if (byte == kIac) {
          keep_in_subnegotiation(kIac);
          state_ = State::kSub;
        } else {
          // A command inside a subnegotiation ends it unfinished; the command itself counts.
          state_ = State::kCommand;
          // Skips the increment at the end of the loop, so the same byte is read again as a
          // command. For example, WILL after an IAC inside a subnegotiation becomes the verb for
          // the option that follows, and the unfinished bytes in sub_ are never acted on.
          continue;
        }
        break;
    }
    ++in;
  }
  return out;
}

void TelnetClient::keep_in_subnegotiation(uint8_t byte) {
  if (sub_.size() < kSubLimit) {
    sub_.push_back(byte);
  } else {
    // The excess is not stored, but the parser still has to follow the bytes to the closing IAC SE
    // to find where line data resumes. finish_subnegotiation() then ignores the whole message
    // rather than act on a cut one.
    sub_overflow_ = true;
  }
}

void TelnetClient::drop_output(std::size_t sent) {
  if (sent >= output_.size()) {
    output_.clear();
  } else {
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(sent));
  }
}

void TelnetClient::ask_for(const RemoteLineRequest& request) {
  // Kept even when it is sent at once: if the server drops the option and later takes it again,
  // on_enabled_us() sends it anew.
  request_ = request;
  if (com_port_ == ComPort::kAgreed) send_request();
}

void TelnetClient::set_modem_line(ModemLine line, bool on) {
  modem_lines_[static_cast<int>(line)] = on;
  if (com_port_ == ComPort::kAgreed) send_modem_line(line);
}

LineErrorCounts TelnetClient::take_line_state_reports() {
  const LineErrorCounts reports = reports_;
  reports_ = {};
  return reports;
}

bool TelnetClient::accepts_him(uint8_t option) const {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

bool TelnetClient::accepts_us(uint8_t option) const {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

// WILL and WONT speak of the server's side, DO and DONT of ours, so the verb picks the table as
// well as the direction. A reply goes out only when the verb is not itself the answer to our
// request: DO for an option in kWantYes just settles it as kYes, while DO in kNo is answered with
// WILL or WONT.
void TelnetClient::negotiate(uint8_t verb, uint8_t option) {
  const bool his_side = verb == kWill || verb == kWont;
  const bool enable = verb == kWill || verb == kDo;
  Side& side = his_side ? him_[option] : us_[option];
  const Side before = side;
  const uint8_t agree = his_side ? kDo : kWill;
  const uint8_t refuse = his_side ? kDont : kWont;
  if (enable) {
    switch (side) {
      case Side::kNo:
        if (his_side ? accepts_him(option) : accepts_us(option)) {
          side = Side::kYes;
          send({kIac, agree, option});
        } else {
          send({kIac, refuse, option});
        }
        break;
      case Side::kYes:
        break;
      case Side::kWantNo:
        // It answered our refusal with an offer: the refusal stands, and is not sent again.
        side = Side::kNo;
        break;
      case Side::kWantYes:
        side = Side::kYes;
        break;
    }
  } else {
    // Only switching off an active option needs an acknowledgement. In kWantYes the refusal
    // answers our own request, and in kNo nothing changes.
    if (side == Side::kYes) send({kIac, refuse, option});
    side = Side::kNo;
  }
  if (his_side) return;
  // Comparing with the earlier state means that a repeated DO for an option already on does not
  // send the settings again.
  if (before != Side::kYes && side == Side::kYes) on_enabled_us(option);
  if (option == kOptionComPort && side == Side::kNo) com_port_ = ComPort::kRefused;
}

void TelnetClient::on_enabled_us(uint8_t option) {
  if (option != kOptionComPort) return;
  com_port_ = ComPort::kAgreed;
  // send_request() dereferences request_, so it may run only when a request has been stored.
  if (request_) send_request();
  send_modem_line(ModemLine::kDtr);
  send_modem_line(ModemLine::kRts);
  send_com_port(kSetLineStateMask, &kLineStateErrors, 1);
}

void TelnetClient::send_request() {
  // Each request starts its answers afresh, so format_answered() and format_confirmed() turn false
  // until the server has replied for the fields again.
  answers_ = {};
  confirmed_ = {};
  known_ = 0;
  const RemoteLineFormat& format = request_->format;
  // The rate travels as four bytes, highest first: 115200 is 0x0001C200 and goes out as 0, 1, 194,
  // 0.
  const uint8_t baud[4] = {
      static_cast<uint8_t>(format.baud >> 24), static_cast<uint8_t>(format.baud >> 16),
      static_cast<uint8_t>(format.baud >> 8), static_cast<uint8_t>(format.baud)};
  send_com_port(kSetBaudRate, baud, sizeof baud);
  const uint8_t data_size = format.data_bits;
  send_com_port(kSetDataSize, &data_size, 1);
  // The wire codes start at 1 because 0 asks for the current setting: even parity, 2 in the
  // program's codes, is sent as 3. Stop bits need no shift, since both sides use 1, 2 and 3.
  const auto parity = static_cast<uint8_t>(format.parity + 1);
  send_com_port(kSetParity, &parity, 1);
  const uint8_t stop_size = format.stop_bits;
  send_com_port(kSetStopSize, &stop_size, 1);
  // One outbound flow setting is sent, and CTS flow wins when both it and XON/XOFF are requested.
  // Inbound flow has its own value and follows separately.
  const uint8_t flow = request_->cts_flow       ? kControlHardware
                       : request_->xon_xoff_out ? kControlXonXoff
                                                : kControlNoFlow;
  send_com_port(kSetControl, &flow, 1);
  if (request_->xon_xoff_in) send_com_port(kSetControl, &kControlXonXoffInbound, 1);
}

void TelnetClient::send_modem_line(ModemLine line) {
  const std::optional<bool>& on = modem_lines_[static_cast<int>(line)];
  // A line nobody has set is left as the server has it; an empty optional differs from a stored
  // false, which switches the line off.
  if (!on) return;
  const uint8_t value = line == ModemLine::kDtr ? (*on ? kControlDtrOn : kControlDtrOff)
                                                : (*on ? kControlRtsOn : kControlRtsOff);
  send_com_port(kSetControl, &value, 1);
}

void TelnetClient::finish_subnegotiation() {
  // The first byte of sub_ is the command code, so an empty message has nothing to read at
  // sub_[0].
  if (sub_overflow_ || sub_option_ != kOptionComPort || sub_.empty()) return;
  com_port_answer(sub_[0], sub_.data() + 1, sub_.size() - 1);
}

void TelnetClient::com_port_answer(uint8_t code, const uint8_t* value, std::size_t size) {
  // A signature command without text is a request for ours. It must be handled before the check
  // for an empty value below, which would discard it.
  if (code == kServerOffset + kSignature && size == 0) {
    send_com_port(kSignature, reinterpret_cast<const uint8_t*>(kOwnSignature),
                  sizeof kOwnSignature - 1);
    return;
  }
  // From here on value[0] exists; commands that need more, such as the rate, check for it
  // themselves.
  if (size == 0) return;
  // Each answer is kept as given, and taken as in force only where it means something.
  const auto known = [this](uint8_t field, bool meaningful) {
    known_ =
        meaningful ? static_cast<uint8_t>(known_ | field) : static_cast<uint8_t>(known_ & ~field);
    return meaningful;
  };
  switch (code) {
    case kServerOffset + kSetBaudRate: {
      // A rate cut short is not recorded at all, so the field keeps whatever state it had.
      if (size < 4) return;
      const uint32_t baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                            uint32_t{value[2]} << 8 | uint32_t{value[3]};
      answers_.baud = baud;
      confirmed_.baud = known(kFieldBaud, baud != 0) ? baud : 0;
      break;
    }
    case kServerOffset + kSetDataSize:
      answers_.data_size = value[0];
      // A data size of 99 is stored in answers_, but confirmed_ gets 0 and the known bit is
      // cleared, even if an earlier answer had set it.
      confirmed_.data_bits = known(kFieldDataSize, value[0] >= 5 && value[0] <= 8) ? value[0] : 0;
      break;
    case kServerOffset + kSetParity:
      answers_.parity = value[0];
      confirmed_.parity = known(kFieldParity, value[0] >= 1 && value[0] <= 5)
                              ? static_cast<uint8_t>(value[0] - 1)
                              : 0;
      break;
    case kServerOffset + kSetStopSize:
      answers_.stop_size = value[0];
      confirmed_.stop_bits = known(kFieldStopSize, value[0] >= 1 && value[0] <= 3) ? value[0] : 0;
      break;
    case kServerOffset + kNotifyLineState:
      // The bits are tested independently, so one notification can raise several counts: 0x0C adds
      // one parity and one framing error.
      if (value[0] & kLineStateParity) ++reports_.parity;
      if (value[0] & kLineStateFraming) ++reports_.framing;
      if (value[0] & kLineStateBreak) ++reports_.breaks;
      if (value[0] & kLineStateOverrun) ++reports_.overrun;
      break;
    case kServerOffset + kNotifyModemState:
      modem_state_ = value[0];
      break;
    default:
      // Signatures, flow control suspend and resume (nothing is sent to suspend), and the
      // echoes of the other settings.
      break;
  }
}

std::string TelnetClient::doubtful_answers() const {
  struct Field {
    const char* name;
    uint8_t bit;
    std::optional<uint32_t> answer;
  };
  const auto widen = [](const std::optional<uint8_t>& answer) {
    return answer ? std::optional<uint32_t>(*answer) : std::nullopt;
  };
  const Field fields[] = {{"rate", kFieldBaud, answers_.baud},
                          {"data size", kFieldDataSize, widen(answers_.data_size)},
                          {"parity", kFieldParity, widen(answers_.parity)},
                          {"stop size", kFieldStopSize, widen(answers_.stop_size)}};
  std::string doubts;
  std::string unanswered;
  for (const Field& field : fields) {
    if ((known_ & field.bit) != 0) continue;
    if (!field.answer) {
      // Unanswered names are gathered into one list, such as "the rate, the parity", that ends the
      // text after the odd answers.
      unanswered += (unanswered.empty() ? "the " : ", the ") + std::string(field.name);
      continue;
    }
    if (!doubts.empty()) doubts += "; ";
    // An answered rate that is still unknown can only be 0, since com_port_answer() accepts any
    // other rate.
    doubts += field.bit == kFieldBaud
                  ? "the server answered rate 0"
                  : "the server answered an unknown " + std::string(field.name) + " " +
                        std::to_string(*field.answer);
  }
  if (!unanswered.empty()) {
    doubts += (doubts.empty() ? "" : "; ") + ("the server did not confirm " + unanswered);
  }
  return doubts;
}

void TelnetClient::send(std::initializer_list<uint8_t> bytes) {
  queue(bytes.begin(), bytes.size());
}

void TelnetClient::send_com_port(uint8_t code, const uint8_t* value, std::size_t size) {
  // Room for the longest command sent, a signature, with every value byte doubled.
  uint8_t message[6 + 2 * sizeof kOwnSignature] = {kIac, kSb, kOptionComPort, code};
  std::size_t length = 4;
  // Needs four free bytes for each step: two for a value byte that may be doubled, and two for the
  // closing IAC SE. The array holds 18 bytes, so a step starts at length 14 at the latest and the
  // message still fits.
  for (std::size_t i = 0; i < size && length + 4 <= sizeof message; ++i) {
    message[length++] = value[i];
    // Undoubled, a value byte of 255 would be read by the server as the start of a command.
    if (value[i] == kIac) message[length++] = kIac;
  }
  message[length++] = kIac;
  message[length++] = kSe;
  queue(message, length);
}

void TelnetClient::queue(const uint8_t* bytes, std::size_t size) {
  // A message is queued whole or not at all, so the server never sees half a command.
  if (output_.size() + size > kOutputLimit) return;
  for (std::size_t i = 0; i < size; ++i) output_.push_back(bytes[i]);
}

}  // namespace quern
