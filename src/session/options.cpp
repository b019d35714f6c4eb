#include "session/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace quern {

const char* const kUsageText =
    "Usage: quern [OPTIONS] [DEVICE]\n"
    "\n"
    "A full-screen, receive-only serial line monitor: shows every byte the line\n"
    "receives and appends it, framed by time and session markers, to a capture file.\n"
    "\n"
    "DEVICE is a path (/dev/ttyUSB0), a name found in /dev/serial/by-id,\n"
    "/dev/serial/by-path or /dev (ttyUSB0), or COM1 to COM4: $QUERN_COM1 to\n"
    "$QUERN_COM4, else /dev/ttyS0 to /dev/ttyS3. Without DEVICE: the port of the\n"
    "parameter file quern.dat, else COM1.\n"
    "A line on another machine is rfc2217://HOST:PORT (a console server such as\n"
    "ser2net, told the rate and frame) or tcp://HOST:PORT (raw bytes); HOST is a name,\n"
    "an IPv4 address or an IPv6 address in brackets ([::1]).\n"
    "\n"
    "Started with any argument, Quern takes the whole terminal, shows the text view\n"
    "and runs the line at 115200 8N1, unless an option or quern.dat says otherwise.\n"
    "Started without arguments it is the fixed 80x25 monitor: quern.dat's settings\n"
    "(else 9600 7E1), a go-ahead key and two questions.\n"
    "\n"
    "Options, which win over the parameter file:\n"
    "  -b, --baud N        N bits per second, any rate the device takes: 9600,\n"
    "                      250000, 1000000, ... (default 115200)\n"
    "  -f, --frame DPS     data bits 5-8, parity N, E, O, M or S, stop bits 1 or 2\n"
    "                      (default 8N1)\n"
    "  -c, --capture FILE  append to FILE and start monitoring at once: no go-ahead\n"
    "                      key, no questions; - is standard output (--no-screen only)\n"
    "      --format F      how the capture holds the bytes: quern (the default),\n"
    "                      text or raw; see below\n"
    "  -m, --max N         store at most N characters; 0: no maximum (the default\n"
    "                      with --capture; without either, Quern asks)\n"
    "      --no-screen     run without a terminal (a service, a job): needs --capture;\n"
    "                      ends on SIGTERM, SIGINT or SIGHUP, or at the maximum;\n"
    "                      SIGUSR1 reopens the capture file; messages go to stderr\n"
    "  -l, --list          list the serial devices present, with their by-id names,\n"
    "                      drivers, USB ids and who holds them now, and exit\n"
    "      --text          show the received text as a terminal would (the default):\n"
    "                      UTF-8, colours, tabs, cursor moves; also --lines\n"
    "      --cells         show every byte as a glyph in 80-column teletype cells\n"
    "      --hex           show hex rows (count, 16 bytes in hex, the same as glyphs);\n"
    "                      X switches between them and the text view\n"
    "      --map LIST      in the text view: icrnl, a CR ends a line (devices that\n"
    "                      end lines with CR alone); igncr, CR is dropped\n"
    "      --history ROWS  keep the last ROWS rows that leave the window to look back\n"
    "                      through (default 100000; 0: none)\n"
    "  -t, --timestamps    put [HH:MM:SS.mmm] before each line in the capture file\n"
    "      --gap MS        the same, but a stamped line starts after every silence of\n"
    "                      MS milliseconds instead of at line ends\n"
    "  -h, --help          show this text and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Keys while monitoring: C clear, D display on/off (in the text and hex views a\n"
    "pause: what comes meanwhile shows at the next D), S store on/off, Q quit; with\n"
    "--hex also X, hex or text view. Page Up, Page Down, Up, Down and Home look back\n"
    "through the history, End returns to the live window; / finds a text (case\n"
    "counts only if it has a capital), n finds it again further back, N nearer.\n"
    "Other keys, the function keys among them, do nothing.\n"
    "\n"
    "Capture formats, each with what it stores of ESC [32mOK ESC [0m CR LF:\n"
    "  quern  DOS text, each LF as CR LF, markers such as $---time: 10:16:00---$\n"
    "         framed by line breaks:  ESC [32mOK ESC [0m CR CR LF\n"
    "  text   lines of text ending with LF alone (after CR LF, LF or a lone CR),\n"
    "         control sequences left out, each marker a line of its own, -t's\n"
    "         stamp before each line:  OK LF,  or  [10:15:07.250] OK LF\n"
    "  raw    exactly the bytes received, no markers:  ESC [32mOK ESC [0m CR LF\n"
    "\n"
    "Examples:\n"
    "  quern --list\n"
    "  quern -c board.log /dev/ttyUSB0\n"
    "  quern -b 250000 -f 8N2 -c dmx.log usb-Quern_Bench_Adapter_QB1234-if00-port0\n"
    "  quern -b 9600 -f 7E1 -c log.txt -m 100000 COM2\n"
    "  quern --no-screen -c board.log rfc2217://console1:2001\n"
    "  quern --no-screen -c - --format text ttyUSB0 | systemd-cat\n"
    "\n"
    "Exit status: 0 done, 1 the capture file could not be opened or not all was\n"
    "stored (a full disk, a closed pipe), 2 a usage error, no terminal, ESC at the\n"
    "go-ahead key, or the port could not be opened.\n";

const char* const kLicenceText =
    "Copyright (c) 2026 the Quern maintainers\n"
    "Published under the MIT licence: free to use, copy, change and pass on, with this\n"
    "notice; there is no warranty. The full text is in the LICENSE file of the source\n"
    "and in the package's copyright file.\n";

namespace {

constexpr const char* kShortOptions = ":b:f:c:m:lthV";
// Long options without a short form give getopt_long these codes.
enum : int {
  kNoScreen = 256,
  kTextOption,
  kCellsOption,
  kHexOption,
  kMapOption,
  kGapOption,
  kFormatOption,
  kHistoryOption
};
// clang-format off
constexpr option kLongOptions[] = {
    {"baud", required_argument, nullptr, 'b'},
    {"frame", required_argument, nullptr, 'f'},
    {"capture", required_argument, nullptr, 'c'},
    {"max", required_argument, nullptr, 'm'},
    {"list", no_argument, nullptr, 'l'},
    {"text", no_argument, nullptr, kTextOption},
    {"lines", no_argument, nullptr, kTextOption},
    {"cells", no_argument, nullptr, kCellsOption},
    {"hex", no_argument, nullptr, kHexOption},
    {"map", required_argument, nullptr, kMapOption},
    {"history", required_argument, nullptr, kHistoryOption},
    {"timestamps", no_argument, nullptr, 't'},
    {"gap", required_argument, nullptr, kGapOption},
    {"format", required_argument, nullptr, kFormatOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"no-screen", no_argument, nullptr, kNoScreen},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

// A decimal number from lowest to highest, without sign, blanks or anything after it.
bool parse_count(std::string_view text, int64_t lowest, int64_t highest, int64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (value > (highest - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return value >= lowest;
}

bool parse_format(std::string_view text, CaptureFormat& format) {
  static constexpr std::pair<std::string_view, CaptureFormat> kFormats[] = {
      {"quern", CaptureFormat::kQuern},
      {"text", CaptureFormat::kText},
      {"raw", CaptureFormat::kRaw}};
  for (const auto& [name, value] : kFormats) {
    if (text == name) {
      format = value;
      return true;
    }
  }
  return false;
}

bool parse_frame(std::string_view text, LineFrame& frame) {
  if (text.size() != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2')) {
    return false;
  }
  // In LineParams order: none, odd, even, mark, space.
  static constexpr std::string_view kParities = "NOEMS";
  const auto parity = kParities.find(static_cast<char>(std::toupper(text[1])));
  if (parity == std::string_view::npos) return false;
  frame.data_bits = static_cast<int16_t>(text[0] - '0');
  frame.parity = static_cast<int16_t>(parity);
  frame.stop_bits = static_cast<int16_t>(text[2] - '0');
  return true;
}

// A list of mappings such as "icrnl,igncr": tio's names, and picocom's "crlf" for the first.
bool parse_map(std::string_view text, TextMapping& map) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string word(text.substr(0, comma));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "icrnl" || word == "crlf") {
      map.cr_as_newline = true;
    } else if (word == "igncr") {
      map.ignore_cr = true;
    } else {
      return false;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return !(map.cr_as_newline && map.ignore_cr);
}

// The option as the user wrote it, for messages: "--max" or "-m".
std::string option_name(int letter, int long_index) {
  if (long_index >= 0) return std::string("--") + kLongOptions[long_index].name;
  return std::string{'-', static_cast<char>(letter)};
}

}  // namespace

bool parse_options(int argc, char* const* argv, Options& options, std::string& error) {
  if (const char* root = std::getenv("QUERN_SYSROOT"); root != nullptr) options.system_root = root;
  opterr = 0;
  optind = 0;  // a fresh scan, also when called more than once
  options.with_arguments = argc > 1;
  for (;;) {
    int long_index = -1;
    const int letter = getopt_long(argc, argv, kShortOptions, kLongOptions, &long_index);
    if (letter == -1) break;
    const std::string_view value = optarg != nullptr ? optarg : "";
    const auto bad_value = [&](const char* wanted) {
      error = option_name(letter, long_index) + ": '" + std::string(value) + "' is not " + wanted;
      return false;
    };
    switch (letter) {
      case 'b': {
        int64_t rate = 0;
        if (!parse_count(value, 1, INT32_MAX, rate)) {
          return bad_value("a rate in bits per second, 1 to 2147483647");
        }
        options.baud = static_cast<int32_t>(rate);
        break;
      }
      case 'f': {
        LineFrame frame;
        if (!parse_frame(value, frame)) {
          return bad_value(
              "a frame such as 8N1: data bits 5-8, parity N, E, O, "
              "M or S, stop bits 1 or 2");
        }
        options.frame = frame;
        break;
      }
      case 'c':
        if (value.empty()) return bad_value("a file name");
        options.capture = std::string(value);
        break;
      case 'm': {
        int64_t count = 0;
        if (!parse_count(value, 0, INT64_MAX, count)) {
          return bad_value("a number of characters, 0 to 9223372036854775807");
        }
        options.max_chars = count;
        break;
      }
      case 'l':
        options.list = true;
        break;
      case kTextOption:
        options.text = true;
        break;
      case kCellsOption:
        options.cells = true;
        break;
      case kHistoryOption:
        if (!parse_count(value, 0, 100'000'000, options.history_rows)) {
          return bad_value("a number of rows, 0 to 100000000");
        }
        break;
      case kMapOption:
        if (!parse_map(value, options.map)) {
          return bad_value("a list of icrnl (CR ends a line) or igncr (CR is dropped)");
        }
        break;
      case kHexOption:
        options.hex = true;
        break;
      case 't':
        options.timestamps = true;
        break;
      case kGapOption: {
        int64_t ms = 0;
        if (!parse_count(value, 1, INT32_MAX, ms)) {
          return bad_value("a number of milliseconds, 1 to 2147483647");
        }
        options.gap_ms = static_cast<int32_t>(ms);
        break;
      }
      case kFormatOption:
        if (!parse_format(value, options.capture_format)) return bad_value("quern, text or raw");
        break;
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case kNoScreen:
        options.no_screen = true;
        break;
      case ':':
        error = std::string(argv[optind - 1]) + " needs a value";
        return false;
      default: {
        // optopt is 0 for an unknown long option, and the long option's letter for one given a
        // value it does not take.
        const std::string word = argv[optind - 1];
        if (optopt == 0) {
          error = "unknown option " + word;
        } else if (word.rfind("--", 0) == 0) {
          error = word.substr(0, word.find('=')) + " takes no value";
        } else {
          error = "unknown option " + option_name(optopt, -1);
        }
        return false;
      }
    }
  }
  if (optind < argc) {
    options.device = argv[optind++];
    if (options.device.empty()) {
      error = "DEVICE is empty";
      return false;
    }
  }
  if (optind < argc) {
    error =
        std::string("one DEVICE only, but '") + argv[optind] + "' follows '" + options.device + "'";
    return false;
  }
  // The list shows every device there is: a DEVICE with it would be a mistaken command.
  if (options.list && !options.device.empty()) {
    error = "--list takes no DEVICE, but '" + options.device + "' is given";
    return false;
  }
  if (looks_like_network_address(options.device)) {
    NetworkAddress address;
    error = parse_network_address(options.device, address);
    if (!error.empty()) return false;
    options.network = address;
  }
  if (options.text && options.cells) {
    error = "--cells and --text choose different views: give one of them";
    return false;
  }
  if (options.no_screen && !options.capture) {
    error = "--no-screen needs --capture FILE: without a screen the capture is all there is";
    return false;
  }
  if (options.capture == "-" && !options.no_screen) {
    error = "--capture - needs --no-screen: the screen is on standard output";
    return false;
  }
  if (options.capture_format == CaptureFormat::kRaw && (options.timestamps || options.gap_ms > 0)) {
    error = "--format raw takes no --timestamps or --gap: it stores the received bytes alone";
    return false;
  }
  return true;
}

}  // namespace quern
