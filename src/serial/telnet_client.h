#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/line_errors.h"

// The client side of a telnet connection to a console server that speaks the COM port
// control option (RFC 854, 855, 2217): fed the bytes the server sends, it hands back the
// line's data and queues the answers the protocol needs. It never queues a data byte: what it
// sends is option negotiation and COM port commands only, since the monitor never transmits.
namespace quern {

// A line format in the program's own codes: parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// stop bits 1, 2, or 3 for one and a half (which only a server can report).
struct RemoteLineFormat {
  uint32_t baud = 0;
  uint8_t data_bits = 0;
  uint8_t parity = 0;
  uint8_t stop_bits = 0;
};

// What the client asks of the server's line once it agrees to the COM port option.
struct RemoteLineRequest {
  RemoteLineFormat format;
  bool xon_xoff_out = false;  // the server obeys XON/XOFF from the device
  bool xon_xoff_in = false;   // the server paces the device with XON/XOFF
  bool cts_flow = false;      // the server sends only while CTS is on
};

class TelnetClient {
 public:
  enum class ComPort : uint8_t { kAsked, kAgreed, kRefused };
  enum class ModemLine : uint8_t { kDtr, kRts };

  // Queues the opening requests: binary transmission and no go-ahead both ways, and the COM
  // port option.
  TelnetClient();

  // What to ask of the server's line: at once when it has taken the COM port option, else as
  // soon as it does.
  void ask_for(const RemoteLineRequest& request);
  // Switches a modem line of the server's device, now or once the option is taken.
  void set_modem_line(ModemLine line, bool on);

  // Decodes length bytes from the server at data in place: the line's data ends up at the
  // front of data, and its length, never more than length, is returned. A command split
  // between two calls is carried over.
  std::size_t decode(uint8_t* data, std::size_t length);

  // Bytes queued for the server, oldest first; the caller sends them and drops what it sent.
  const std::vector<uint8_t>& output() const { return output_; }
  void drop_output(std::size_t sent);

  ComPort com_port() const { return com_port_; }
  // The server's answers to the requested format, as given: a field it has not answered yet
  // is empty. RFC 2217 codes data sizes 5 to 8, parities 1 (none) to 5 (space) and stop sizes
  // 1, 2 and 3 (one and a half); 0 is only ever a question.
  struct FormatAnswers {
    std::optional<uint32_t> baud;
    std::optional<uint8_t> data_size;
    std::optional<uint8_t> parity;
    std::optional<uint8_t> stop_size;
  };
  const FormatAnswers& answers() const { return answers_; }
  // Every field of the requested format has been answered, whatever the answer.
  bool format_answered() const {
    return answers_.baud && answers_.data_size && answers_.parity && answers_.stop_size;
  }
  // The format the server reports in force, field by field as its answers come in, in the
  // program's codes. A field not answered, or answered with a value that means nothing (a rate
  // of 0, a data size of 99), stays 0: it is not known.
  const RemoteLineFormat& confirmed() const { return confirmed_; }
  // Every field of the requested format, or of its frame (data bits, parity, stop bits), is
  // known from the server's answers.
  bool format_confirmed() const { return (known_ & kAllFormatFields) == kAllFormatFields; }
  bool frame_confirmed() const { return (known_ & kFrameFields) == kFrameFields; }
  // What of the format the server has not confirmed, or answered with a value that means
  // nothing, for the user: "the server answered an unknown data size 99; the server did not
  // confirm the rate". Empty once the whole format is known.
  std::string doubtful_answers() const;
  // The errors the server's line-state notifications reported since last taken (dropped stays
  // 0: the server does not tell).
  LineErrorCounts take_line_state_reports();
  // The modem-state byte of the server's latest notification (0x80 carrier detect, 0x40 ring,
  // 0x20 DSR, 0x10 CTS, low bits their changes).
  uint8_t modem_state() const { return modem_state_; }

  // Answers past this many unsent bytes are dropped: only a server that stops reading its
  // connection while it keeps negotiating gets there.
  static constexpr std::size_t kOutputLimit = 4096;

 private:
  // One side of one option (RFC 1143): the state of either the server's side ("him", its WILL)
  // or ours ("us", our WILL). Asking only from kNo and answering only on a change keeps
  // a pair of peers that disagree from trading the same request for ever.
  enum class Side : uint8_t { kNo, kYes, kWantNo, kWantYes };
  enum class State : uint8_t {
    kData,
    kDataAfterCr,
    kCommand,
    kOption,
    kSubOption,
    kSub,
    kSubCommand
  };
  static constexpr uint8_t kAllFormatFields = 0x0F;
  static constexpr uint8_t kFrameFields = 0x0E;
  static constexpr std::size_t kSubLimit = 64;

  // A byte of a subnegotiation; past kSubLimit it is marked too long to mean anything.
  void keep_in_subnegotiation(uint8_t byte);
  void negotiate(uint8_t verb, uint8_t option);
  void on_enabled_us(uint8_t option);
  void send_request();
  void send_modem_line(ModemLine line);
  void finish_subnegotiation();
  void com_port_answer(uint8_t code, const uint8_t* value, std::size_t size);
  void send(std::initializer_list<uint8_t> bytes);
  void send_com_port(uint8_t code, const uint8_t* value, std::size_t size);
  void queue(const uint8_t* bytes, std::size_t size);
  bool accepts_him(uint8_t option) const;
  bool accepts_us(uint8_t option) const;

  std::optional<RemoteLineRequest> request_;
  std::optional<bool> modem_lines_[2];
  State state_ = State::kData;
  uint8_t verb_ = 0;
  Side him_[256] = {};
  Side us_[256] = {};
  uint8_t sub_option_ = 0;
  bool sub_overflow_ = false;
  std::vector<uint8_t> sub_;
  std::vector<uint8_t> output_;
  ComPort com_port_ = ComPort::kAsked;
  FormatAnswers answers_;
  RemoteLineFormat confirmed_;
  uint8_t known_ = 0;  // the fields of confirmed_ that the server's answers gave
  LineErrorCounts reports_;
  uint8_t modem_state_ = 0;
};

}  // namespace quern
