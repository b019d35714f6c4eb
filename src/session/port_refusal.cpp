/*
 * Turns the status of a refused port opening into one line for the user. A reason given by the
 * serial service wins outright; otherwise the status picks a sentence that quotes the refused
 * setting. For port, baud rate, data bits and stop bits the value is also compared with what
 * QUERN.DAT wrote, and a number too large for 16 bits puts an explanation in place of the
 * sentence's bracketed hint. Settings after the baud rate are told apart by their distance from
 * kSerialBadBaud, so the switches and the option tables all depend on that numbering.
 */
#include "session/port_refusal.h"

#include <cstdio>

#include "params/parameter_file.h"
#include "serial/serial_service.h"
#include "serial/serial_status.h"

namespace quern {
namespace {

// printf-style, into a string of any length.
template <typename... Values>
std::string formatted(const char* format, Values... values) {
  // The first call writes nothing and only measures. The second fills the string, whose own
  // terminator takes the final zero byte, hence size + 1. A negative length, which reports a
  // format error, counts as 0 and gives an empty string.
  const int length = std::snprintf(nullptr, 0, format, values...);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

// The options of LineParams after stop_bits, in field order; only 0 and 1 are allowed.
constexpr const char* kOptionNames[] = {"XON/XOFF flow control of sending",
                                        "XON/XOFF flow control of receiving", "stripping bit 7",
                                        "setting bit 7", "CTS flow control"};

// The values reach snprintf as variadic arguments, so each is widened to the int or unsigned its
// format names; the braces make the compiler reject a conversion that could lose bits.
std::string setting_refusal(int16_t status, const PortSettings& settings) {
  const LineParams& line = settings.line;
  // In the order of kOptionNames, since one index picks both the name and the value.
  const int16_t options[] = {line.xon_xoff_out, line.xon_xoff_in, line.strip_bit7, line.set_bit7,
                             line.cts_flow};
  switch (status) {
    case kSerialBadPort:
      return "there is no such port (QUERN.DAT takes port 1 to 4)";
    case kSerialNotOpen:
      return "the port is not open";
    case kSerialNoUart:
      return "the device refused the line settings";
    case kSerialAlreadyOpen:
      return "the port is already open";
    case kSerialNoIrq:
      return formatted("I/O address %X has no interrupt line of its own",
                       unsigned{settings.base_address});
    case kSerialNoMemory:
      return formatted("no memory for buffers of %d and %d bytes", int{settings.rx_size},
                       int{settings.tx_size});
    case kSerialBadRxSize:
      return formatted("receive buffer size %d is below 8 bytes", int{settings.rx_size});
    case kSerialBadTxSize:
      return formatted("transmit buffer size %d is below 8 bytes", int{settings.tx_size});
    case kSerialBadIrq:
      return formatted("interrupt line %d is not one of 0 to 7", int{settings.irq});
    case kSerialBadBaud:
      return formatted(
          "baud rate %d is not supported (QUERN.DAT takes 110, 150, 300, 600, 1200, 2400, "
          "4800, 9600 or 19200; --baud takes any rate)",
          int{line.baud});
    case kSerialBadBaud + 1:
      return formatted("parity %d is not supported (QUERN.DAT takes odd, even or none)",
                       int{line.parity});
    case kSerialBadBaud + 2:
      return formatted("%d data bits are not supported (QUERN.DAT takes 5 to 8)",
                       int{line.data_bits});
    case kSerialBadBaud + 3:
      return formatted("%d stop bits are not supported (QUERN.DAT takes 1 or 2)",
                       int{line.stop_bits});
    case kSerialBadBaud + 4:
    case kSerialBadBaud + 5:
    case kSerialBadBaud + 6:
    case kSerialBadBaud + 7:
    case kSerialBadBaud + 8: {
      // For example, kSerialBadBaud + 6 gives 2: "stripping bit 7" with the value of strip_bit7.
      const int option = status - (kSerialBadBaud + 4);
      return formatted("%s is %d, neither 0 (off) nor 1 (on)", kOptionNames[option],
                       int{options[option]});
    }
    case kSerialBadBaud + 9:
      return formatted("a break of %d ms is not 1 to 255 ms", int{line.break_ms});
    default:
      return formatted("the port was refused (status %d)", int{status});
  }
}

// The parameter file key whose value the status refuses, when it is a number; else nullptr.
const char* refused_number_key(int16_t status) {
  // Parity, kSerialBadBaud + 1, has no key here because the file takes it as a word.
  switch (status) {
    case kSerialBadPort:
      return "port";
    case kSerialBadBaud:
      return "baud";
    case kSerialBadBaud + 2:
      return "data";
    case kSerialBadBaud + 3:
      return "stop";
    default:
      return nullptr;
  }
}

// A refused number that the parameter file wrote beyond its 16 bits came out as another
// value: the refusal says what was written and why it changed, and what gives the rate.
std::string written_number_note(int16_t status, const PortSettings& settings) {
  const char* key = refused_number_key(status);
  if (key == nullptr) return {};
  const NumberBeyond16Bits number = parameter_number_beyond_16_bits(key);
  const LineParams& line = settings.line;
  // The last branch is reached for kSerialBadBaud + 3 alone, as a status without a key has
  // returned already; a key added to refused_number_key needs a branch here too.
  const int16_t refused = status == kSerialBadPort       ? settings.port
                          : status == kSerialBadBaud     ? line.baud
                          : status == kSerialBadBaud + 2 ? line.data_bits
                                                         : line.stop_bits;
  // The file explains the refusal only if its number came out as the very value refused. 115200
  // keeps 49664 in its low 16 bits, which is -15872 when signed: a refused -15872 gets the note,
  // any other refused rate does not.
  if (number.written.empty() || number.read_as != refused) return {};
  std::string note = ": QUERN.DAT says " + std::string(key) + " = " + number.written + ", but " +
                     number.written + " does not fit QUERN.DAT's 16-bit numbers";
  if (status == kSerialBadBaud) note += "; use --baud " + number.written;
  return note;
}

}  // namespace

std::string port_refusal(int16_t status, const PortSettings& settings,
                         const std::string& port_name) {
  // Returned as it stands, without port_name in front.
  if (*serial_failure_reason() != '\0') return serial_failure_reason();
  const std::string note = written_number_note(status, settings);
  std::string refusal = setting_refusal(status, settings);
  // The note takes the place of the list of what the file takes: the value was meant.
  if (!note.empty()) refusal = refusal.substr(0, refusal.find(" (")) + note;
  // With 115200 in the file this reads "COM1: baud rate -15872 is not supported: QUERN.DAT says
  // baud = 115200, but ...".
  return port_name + ": " + refusal;
}

}  // namespace quern
