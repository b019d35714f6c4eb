/*
 * Turns the command line into LineOptions and holds the help text. One pass over the arguments
 * fills the options and a few locals; rules that involve several options are checked after it,
 * because options may come in any order. Last, the pace is worked out as bytes per second, with
 * frame_bits giving the length of a character on the wire.
 */
#include "line_options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace quern {

// The defaults named here are set elsewhere, the period in LineOptions and the frames and the 9600
// baud in parse_line_options, so a change there needs one here.
const char* const kLineHelp =
    "Usage: quern-line SOURCE [PACE] [--repeat] [--hold] LINK\n"
    "\n"
    "A virtual serial line: opens a pseudo-terminal pair, sets its slave side raw,\n"
    "makes LINK a symbolic link to the slave (point QUERN_COM1 at it) and feeds it.\n"
    "\n"
    "Source, exactly one of:\n"
    "  --file F       the bytes of file F\n"
    "  --stdin        the bytes read from standard input\n"
    "  --generate     an instrument's timestamped readings, slowly drifting, and now\n"
    "                 and then a status line\n"
    "  --silent       nothing: the line stays open and quiet\n"
    "\n"
    "Pace (default: as fast as the line takes it; --generate: 9600 baud, 7E1):\n"
    "  --bps N        N bytes per second\n"
    "  --baud B       B bits per second on the wire, in the frame below\n"
    "  --frame DPS    data bits 5-8, parity N, E, O, M or S, stop bits 1, 1.5 or 2\n"
    "                 (default 8N1); a character takes 1 start bit + D + parity + S\n"
    "\n"
    "Other options:\n"
    "  --period MS    with --generate: a reading every MS milliseconds (default 100;\n"
    "                 0: back to back)\n"
    "  --repeat       with --file: start the file again at its end\n"
    "  --hold         keep the line open at the end of input, until a signal ends it\n"
    "  --help         this text\n"
    "\n"
    "Feeding starts once a program has opened the line and pauses while none has it\n"
    "open; at the end of input the tool waits until the reader has taken every byte.\n"
    "\n"
    "Signals:\n"
    "  SIGUSR1        close the line: its reader sees a hang-up; LINK stays\n"
    "  SIGUSR2        open a new line and point LINK at it\n"
    "  SIGINT, SIGTERM, SIGHUP  end, removing LINK\n"
    "\n"
    "Exit status: 0 done, 1 the line or the input failed, 2 usage error.\n";

namespace {

// Takes the whole text as a number or refuses it: "100x" leaves end short of the terminator. The
// copy is there because strtod needs a null at the end. Infinity fails the upper limit, and NaN
// fails the comparison with minimum. The value is overwritten even when the result is false.
bool parse_number(std::string_view text, double minimum, double& value) {
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  return !copy.empty() && errno == 0 && end == copy.c_str() + copy.size() && value >= minimum &&
         value < 1e12;
}

}  // namespace

// Adds the start bit, data bits, parity bit and stop bits: 8N1 is 1 + 8 + 0 + 1 = 10, and 5E1.5 is
// 1 + 5 + 1 + 1.5 = 8.5. The shortest valid frame has 7 bits, so 0 is free to mean invalid.
double frame_bits(const std::string& frame) {
  if (frame.size() < 3 || frame[0] < '5' || frame[0] > '8') return 0;
  const std::string_view parity = "NEOMS";
  if (parity.find(frame[1]) == std::string_view::npos) return 0;
  const std::string_view stop = std::string_view(frame).substr(2);
  double stop_bits = 0;
  if (stop == "1") {
    stop_bits = 1;
  } else if (stop == "1.5") {
    stop_bits = 1.5;
  } else if (stop == "2") {
    stop_bits = 2;
  } else {
    return 0;
  }
  return 1 + (frame[0] - '0') + (frame[1] == 'N' ? 0 : 1) + stop_bits;
}

// Expects error to be empty on entry, since some branches set their message only if there is none
// yet. After a false return options may be partly filled.
bool parse_line_options(int argc, char** argv, LineOptions& options, std::string& error) {
  double bps = 0;
  double baud = 0;
  std::string frame;
  bool period_given = false;
  // Counts source options rather than looking at the feed, so that --file given twice is refused
  // as well.
  int sources = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it as an option.
    // Whatever follows is taken, even if it begins with a dash.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string_view text;
    if (arg == "--help" || arg == "-h") {
      // Returns before the checks below, so --help needs neither a source nor a LINK.
      options.help = true;
      return true;
    } else if (arg == "--file") {
      if (!value(text)) return false;
      options.file = text;
      options.feed = FeedKind::kFile;
      ++sources;
    } else if (arg == "--stdin") {
      options.feed = FeedKind::kStdin;
      ++sources;
    } else if (arg == "--generate") {
      options.feed = FeedKind::kGenerate;
      ++sources;
    } else if (arg == "--silent") {
      options.feed = FeedKind::kSilent;
      ++sources;
    } else if (arg == "--bps") {
      if (!value(text) || !parse_number(text, 1, bps)) {
        // If the value was missing, the message from value() is kept.
        if (error.empty()) error = "--bps needs a number of bytes per second, at least 1";
        return false;
      }
    } else if (arg == "--baud") {
      if (!value(text) || !parse_number(text, 1, baud)) {
        if (error.empty()) error = "--baud needs a number of bits per second, at least 1";
        return false;
      }
    } else if (arg == "--frame") {
      if (!value(text)) return false;
      frame = text;
      // Refusing a bad frame here keeps the division by frame_bits further down from dividing by
      // zero.
      if (frame_bits(frame) == 0) {
        error = "--frame takes data bits, parity and stop bits, such as 8N1 or 7E1";
        return false;
      }
    } else if (arg == "--period") {
      double period = 0;
      if (!value(text) || !parse_number(text, 0, period) || period > 3600000) {
        if (error.empty()) error = "--period needs a number of milliseconds";
        return false;
      }
      // The limit of one hour keeps the cast within int. Fractions are cut off: 2.5 becomes 2, and
      // 0.5 becomes 0, which means back to back.
      options.period_ms = static_cast<int>(period);
      period_given = true;
    } else if (arg == "--repeat") {
      options.repeat = true;
    } else if (arg == "--hold") {
      options.hold = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      error = "unknown option " + std::string(arg);
      return false;
    } else if (options.link.empty()) {
      // A lone "-" also ends up here, as a link name.
      options.link = arg;
    } else {
      error = "only one LINK can be given";
      return false;
    }
  }

  if (sources != 1) {
    error = "give exactly one of --file, --stdin, --generate and --silent";
    return false;
  }
  if (options.link.empty()) {
    error = "no LINK given";
    return false;
  }
  // Both have a minimum of 1 when given, so 0 stands for not given.
  if (bps > 0 && baud > 0) {
    error = "give either --bps or --baud, not both";
    return false;
  }
  if (!frame.empty() && baud == 0) {
    error = "--frame needs --baud";
    return false;
  }
  if (options.repeat && options.feed != FeedKind::kFile) {
    error = "--repeat needs --file";
    return false;
  }
  // A flag is needed because the default of 100 looks the same as --period 100.
  if (period_given && options.feed != FeedKind::kGenerate) {
    error = "--period needs --generate";
    return false;
  }

  if (baud > 0) {
    // For example, 115200 baud with 8N1 is 115200 / 10 = 11520 bytes per second.
    options.bytes_per_second = baud / frame_bits(frame.empty() ? "8N1" : frame);
  } else if (bps > 0) {
    options.bytes_per_second = bps;
  } else if (options.feed == FeedKind::kGenerate) {
    // Ten bits a character make this 960 bytes per second. Other sources without a pace keep 0, no
    // limit.
    options.bytes_per_second = 9600 / frame_bits("7E1");
  }
  return true;
}

}  // namespace quern
