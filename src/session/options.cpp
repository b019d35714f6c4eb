/*
 * Turns argv into an Options value, or into an error text for the first thing found wrong.
 * parse_options lets getopt_long scan the options and passes their values to small parsers that
 * answer with a bool, then takes what is left of argv as DEVICEs. Rules that involve more than one
 * option are checked after the scan, so the order on the command line does not matter to them.
 * With two or more DEVICEs, lines are built and renamed first and the options that conflict with
 * several lines are checked last. The scan uses getopt's global variables, so two parses must not
 * run at the same time.
 */
#include "session/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/pattern_watch.h"

namespace quern {

// Adjacent literals joined into one string, so nothing here follows the constants by itself. The 8
// DEVICEs (kMostLines), the names of 1 to 8 characters (kLongestLineName) and the 100000 history
// rows have to be changed by hand along with the code.
const char* const kUsageText =
    "Usage: quern [OPTIONS] [DEVICE]\n"
    "       quern [OPTIONS] DEVICE DEVICE...\n"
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
    "Up to 8 DEVICEs, local and remote mixed, are monitored at once, all at the same\n"
    "rate and frame (both sides of a link, tapped by two adapters): their bytes in\n"
    "the order they arrive, in one window and one capture, each line marked with its\n"
    "name, A, B, ... or the one --name gives, and on the screen its colour.\n"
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
    "                      drivers, USB ids and who holds them now, and exit;\n"
    "                      --list --json (or --list=json) in JSON, for scripts\n"
    "      --text          show the received text as a terminal would (the default):\n"
    "                      UTF-8, colours, tabs, cursor moves; also --lines\n"
    "      --cells         show every byte as a glyph in 80-column teletype cells\n"
    "      --hex           show hex rows (count, 16 bytes in hex, the same as glyphs);\n"
    "                      X switches between them and the text view\n"
    "      --map LIST      in the text view: icrnl, a CR ends a line (devices that\n"
    "                      end lines with CR alone); igncr, CR is dropped\n"
    "      --history ROWS  keep the last ROWS rows that leave the window to look back\n"
    "                      through (default 100000; 0: none)\n"
    "      --name LIST     the names of several DEVICEs' lines in place of A, B, ...:\n"
    "                      A=tx,B=rx; 1 to 8 letters, digits, _ or -\n"
    "  -t, --timestamps    put [HH:MM:SS.mmm] before each line in the capture file\n"
    "      --gap MS        the same, but a stamped line starts after every silence of\n"
    "                      MS milliseconds instead of at line ends\n"
    "\n"
    "For scripts and test benches (CI), the ends of a run:\n"
    "      --until PATTERN the run is done (status 0) once the received text matches\n"
    "                      PATTERN: a regular expression (PCRE2; grep -E's work too)\n"
    "                      matched against each line as --format text stores it and\n"
    "                      against an unfinished line as it grows (a prompt); the\n"
    "                      capture ends with a marker; may be given more than once\n"
    "      --fail PATTERN  the same, but the run has failed (status 3)\n"
    "      --timeout S     end the run after S seconds (decimals allowed: 2.5),\n"
    "                      counted from the opening of the line (status 4)\n"
    "      --idle S        end the run after S seconds without a received byte\n"
    "                      (status 5)\n"
    "      --wait          wait for a DEVICE or console server that is not there at\n"
    "                      the start, as for a lost line, instead of refusing it\n"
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
    "With several DEVICEs the quern format writes $---Line B---$ where the line\n"
    "changes, the text format begins each line with the line's name (B: OK), and the\n"
    "raw format writes a file for each line: %n in FILE stands for the line's name.\n"
    "\n"
    "Examples:\n"
    "  quern --list\n"
    "  quern -c board.log /dev/ttyUSB0\n"
    "  quern -b 250000 -f 8N2 -c dmx.log usb-Quern_Bench_Adapter_QB1234-if00-port0\n"
    "  quern -b 9600 -f 7E1 -c log.txt -m 100000 COM2\n"
    "  quern --no-screen -c board.log rfc2217://console1:2001\n"
    "  quern --no-screen -c - --format text ttyUSB0 | systemd-cat\n"
    "  quern --no-screen --wait --timeout 120 --until 'login:' \\\n"
    "        --fail 'Kernel panic' -c boot.log --format text /dev/serial/by-id/...\n"
    "  quern -c link.log --name A=tx,B=rx ttyUSB0 ttyUSB1\n"
    "  quern --no-screen --format raw -c link-%n.bin ttyUSB0 ttyUSB1\n"
    "\n"
    "Exit status: 0 done (Q, --until matched, the maximum stored without a screen),\n"
    "1 the capture file could not be opened or not all was stored (a full disk, a\n"
    "closed pipe), 2 a usage error, no terminal, ESC at the go-ahead key, or the\n"
    "port could not be opened, 3 a --fail pattern matched, 4 --timeout ran out,\n"
    "5 --idle ran out. A termination signal ends a run with a screen by that\n"
    "signal, one without a screen with status 0.\n";

const char* const kLicenceText =
    "Copyright (c) 2026 the Quern maintainers\n"
    "Published under the MIT licence: free to use, copy, change and pass on, with this\n"
    "notice; there is no warranty. The full text is in the LICENSE file of the source\n"
    "and in the package's copyright file.\n";

namespace {

// The leading colon makes getopt_long return ':' for a missing value instead of the '?' it gives
// for an unknown option, which lets parse_options word the two errors differently. A colon after a
// letter means that it takes a value: b, f, c and m do. The l has none, so the json form can be
// given with --list but not attached to -l.
constexpr const char* kShortOptions = ":b:f:c:m:lthV";
// Long options without a short form give getopt_long these codes.
enum : int {
  // Starts above every value of an unsigned char, so that no code here can collide with a short
  // option's letter or with getopt's own ':' and '?' in the switch.
  kNoScreen = 256,
  kTextOption,
  kCellsOption,
  kHexOption,
  kMapOption,
  kGapOption,
  kFormatOption,
  kHistoryOption,
  kUntilOption,
  kFailOption,
  kTimeoutOption,
  kIdleOption,
  kWaitOption,
  kJsonOption,
  kNameOption
};
// clang-format off
constexpr option kLongOptions[] = {
    {"baud", required_argument, nullptr, 'b'},
    {"frame", required_argument, nullptr, 'f'},
    {"capture", required_argument, nullptr, 'c'},
    {"max", required_argument, nullptr, 'm'},
    {"list", optional_argument, nullptr, 'l'},
    {"json", no_argument, nullptr, kJsonOption},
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
    {"until", required_argument, nullptr, kUntilOption},
    {"fail", required_argument, nullptr, kFailOption},
    {"timeout", required_argument, nullptr, kTimeoutOption},
    {"idle", required_argument, nullptr, kIdleOption},
    {"wait", no_argument, nullptr, kWaitOption},
    {"name", required_argument, nullptr, kNameOption},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

// A decimal number from lowest to highest, without sign, blanks or anything after it.
bool parse_count(std::string_view text, int64_t lowest, int64_t highest, int64_t& value) {
  // An empty text fails before value is touched; a later failure leaves the digits read so far in
  // it, so callers must not use value after false.
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tests before multiplying, so value never overflows, even with INT64_MAX as highest. With
    // highest 2147483647 and value 214748364, a next digit 7 gives (2147483647 - 7) / 10 =
    // 214748364 and passes, while 8 gives 214748363 and fails. The division rounds toward zero, so
    // highest has to be at least 9 for the test to hold for a first digit.
    if (value > (highest - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // The upper bound was kept digit by digit; the lower one can be judged only when the number is
  // complete. Leading zeros are accepted: 007 is 7.
  return value >= lowest;
}

// The longest limit in time, in seconds: its milliseconds fit any wait.
constexpr int64_t kLongestLimitSeconds = 2147483;

// Seconds written as 120, 2.5 or .25, to milliseconds (finer digits dropped); at least one.
bool parse_seconds(std::string_view text, int64_t& ms) {
  // Splits at the first point. Without one, find gives npos, and substr(0, npos) takes the whole
  // text. A second point lands in the fraction, where the digit check refuses it.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  int64_t seconds = 0;
  // Either side of the point may be missing, but not both: "5." and ".5" pass, "." and an empty
  // text fail. An empty whole part skips parse_count, which would refuse it, and leaves seconds at
  // 0.
  if (whole.empty() ? fraction.empty() : !parse_count(whole, 0, kLongestLimitSeconds, seconds)) {
    return false;
  }
  int64_t thousandths = 0;
  int64_t place = 100;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    // The place runs 100, 10, 1 and then stays 0, so digits after the third add nothing but are
    // still checked for being digits. "2.5049" adds 500, 0, 4 and 0, which makes 2504 ms.
    thousandths += (c - '0') * place;
    place /= 10;
  }
  ms = seconds * 1000 + thousandths;
  // Checked again on the total, because the fraction can move it past either end: "0.0004" comes
  // to 0 ms and is refused, and so is "2147483.5", whose whole part was still in range. The
  // highest total, 2147483000 ms, fits a signed 32-bit number.
  return ms >= 1 && ms <= kLongestLimitSeconds * 1000;
}

// Matches the whole name, case included, and leaves format as it was when nothing matches.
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

// Takes exactly three characters, with the parity letter in either case, and writes to frame only
// once all three are known to be good. "7e1" gives 7 data bits, parity 2 (even) and 1 stop bit.
bool parse_frame(std::string_view text, LineFrame& frame) {
  if (text.size() != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2')) {
    return false;
  }
  // In LineParams order: none, odd, even, mark, space.
  static constexpr std::string_view kParities = "NOEMS";
  // The letter's position in kParities is the parity code itself (N 0, O 1, E 2, M 3, S 4), so
  // reordering the string would change what is stored.
  const auto parity = kParities.find(static_cast<char>(std::toupper(text[1])));
  if (parity == std::string_view::npos) return false;
  frame.data_bits = static_cast<int16_t>(text[0] - '0');
  frame.parity = static_cast<int16_t>(parity);
  frame.stop_bits = static_cast<int16_t>(text[2] - '0');
  return true;
}

// A list of mappings such as "icrnl,igncr": tio's names, and picocom's "crlf" for the first.
bool parse_map(std::string_view text, TextMapping& map) {
  // Words are compared in lower case, and their settings are added to what map already holds, so a
  // repeated --map adds to the earlier one. An empty list, or a comma at the very end, ends the
  // loop without an error; an empty word before a comma is refused.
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
  // A CR cannot both end a line and be dropped. Since map gathers over the whole command line, the
  // pair is refused in one list as well as in two separate --map options.
  return !(map.cr_as_newline && map.ignore_cr);
}

// The option as the user wrote it, for messages: "--max" or "-m".
std::string option_name(int letter, int long_index) {
  // An index of 0 or more means that getopt_long matched a long option. The name comes from the
  // table, so an abbreviated --bau is reported as --baud, and --lines stays distinct from --text
  // although both have the same code.
  if (long_index >= 0) return std::string("--") + kLongOptions[long_index].name;
  return std::string{'-', static_cast<char>(letter)};
}

// A line's name goes into file names (%n) and onto every row of the screen: letters, digits,
// _ and -, never a path's separator or dot, and a letter or digit first, so that no name
// reads as an option or a hidden file.
bool is_line_name(std::string_view name) {
  // The cast to unsigned char here and below is needed because isalnum is undefined for negative
  // values, which a plain char can have for bytes above 127.
  if (name.empty() || name.size() > kLongestLineName) return false;
  if (std::isalnum(static_cast<unsigned char>(name.front())) == 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
}

// "A=tx,B=rx": each line's letter (either case) and its name.
bool parse_line_names(std::string_view text, std::vector<std::pair<char, std::string>>& names) {
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The shortest item is three characters: letter, '=' and one character of name. An empty item
    // is therefore refused, which rules out an empty list and a trailing comma. Whether the letter
    // belongs to a line cannot be told yet, as the DEVICEs are known only after the scan.
    if (item.size() < 3 || item[1] != '=' ||
        std::isalpha(static_cast<unsigned char>(item[0])) == 0 || !is_line_name(item.substr(2))) {
      return false;
    }
    // Items are appended as they are read, so several --name options add up in one list, and a
    // failure later in the text leaves the earlier items in it.
    names.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))),
                       std::string(item.substr(2)));
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// The lines of several DEVICEs, each named by its letter unless --name renamed it.
bool take_several_lines(const std::vector<std::string>& devices,
                        const std::vector<std::pair<char, std::string>>& names, Options& options,
                        std::string& error) {
  // Comes first because the letters depend on it: with at most 8 DEVICEs the names made below run
  // from A to H.
  if (devices.size() > static_cast<std::size_t>(kMostLines)) {
    error = "at most " + std::to_string(kMostLines) + " DEVICEs, but " +
            std::to_string(devices.size()) + " are given";
    return false;
  }
  // Each DEVICE is looked for among those before it, by the text as written, so one device given
  // under two different names is not recognised here. options.lines must be empty on entry,
  // because the renaming below uses positions in it as letters.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // The same line twice could only be refused at its second opening, by its own lock.
    if (std::find(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(i), devices[i]) !=
        devices.begin() + static_cast<std::ptrdiff_t>(i)) {
      error = "DEVICE '" + devices[i] + "' is given twice: each DEVICE is a line of its own";
      return false;
    }
    NamedLine line{devices[i], std::nullopt, std::string(1, static_cast<char>('A' + i))};
    if (looks_like_network_address(line.device)) {
      NetworkAddress address;
      // parse_network_address answers with the error text, empty when it succeeded, so error is
      // overwritten here and is empty again after a good address.
      error = parse_network_address(line.device, address);
      if (!error.empty()) return false;
      line.network = address;
    }
    options.lines.push_back(std::move(line));
  }
  // The letter of the last line, B for two DEVICEs. A renaming for C is then refused before it can
  // index past the end of lines.
  const char last = static_cast<char>('A' + devices.size() - 1);
  for (const auto& [letter, name] : names) {
    if (letter > last) {
      error = std::string("--name: there is no line ") + letter + ": the " +
              std::to_string(devices.size()) + " DEVICEs are A to " + last;
      return false;
    }
    // Letters were made upper case when parsed, so A is index 0. Renamings apply in the order
    // given: of two for the same letter, the later one stays.
    options.lines[static_cast<std::size_t>(letter - 'A')].name = name;
  }
  // Compares only after every renaming is done, because a new name can equal another line's
  // default letter. With two DEVICEs, A=B alone leaves both lines named B and is refused, while
  // A=B,B=A swaps the names and passes. Case counts: tx and TX are different names.
  for (std::size_t i = 0; i < options.lines.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (options.lines[i].name == options.lines[j].name) {
        error = "--name: lines " + std::string(1, static_cast<char>('A' + j)) + " and " +
                std::string(1, static_cast<char>('A' + i)) + " are both named " +
                options.lines[i].name;
        return false;
      }
    }
  }
  return true;
}

// What several lines ask of the other options.
bool check_several_lines(const Options& options, std::string& error) {
  // The cells view has no place for a line's name, so this is refused whatever the capture format
  // is.
  if (options.cells) {
    error =
        "--cells shows the bytes of one line only: its teletype cells cannot tell several lines "
        "apart; the text view and --hex mark each row with its line";
    return false;
  }
  // False without --capture too, so a raw capture of several lines is refused below when no file
  // is named at all.
  const bool per_line_files =
      options.capture && options.capture->find(kLineNameField) != std::string::npos;
  if (options.capture_format == CaptureFormat::kRaw) {
    // Tested ahead of the %n rule, which "-" would also fail, so that the message speaks of
    // standard output instead of asking for a %n.
    if (options.capture == "-") {
      error = "--format raw keeps several lines apart, a file for each: standard output is one";
      return false;
    }
    if (!per_line_files) {
      error =
          "--format raw keeps several lines apart, a file for each: give --capture FILE with %n, "
          "which stands for the line's name (cap-%n.bin)";
      return false;
    }
  } else if (per_line_files) {
    error =
        "--capture: %n names a file for each line, which only --format raw writes; the quern and "
        "text formats keep every line in one file";
    return false;
  }
  return true;
}

}  // namespace

// On false, options may already hold part of the command line and should not be used. --help and
// --version are only recorded: the scan goes on, and a mistake elsewhere on the command line still
// makes the result false.
bool parse_options(int argc, char* const* argv, Options& options, std::string& error) {
  if (const char* root = std::getenv("QUERN_SYSROOT"); root != nullptr) options.system_root = root;
  // Keeps getopt_long from printing messages of its own; the wording in error is then the single
  // report.
  opterr = 0;
  optind = 0;  // a fresh scan, also when called more than once
  options.with_arguments = argc > 1;
  // --name's renamings, by line letter, applied once the DEVICEs are known.
  std::vector<std::pair<char, std::string>> line_names;
  for (;;) {
    // getopt_long sets the index for long options only. Without the reset on each round, a short
    // option would be reported under the name of the long option before it.
    int long_index = -1;
    const int letter = getopt_long(argc, argv, kShortOptions, kLongOptions, &long_index);
    if (letter == -1) break;
    // optarg is null for an option without a value, and a string_view must not be built from null.
    // Where a missing and an empty value differ, as for --list, optarg itself is tested.
    const std::string_view value = optarg != nullptr ? optarg : "";
    // Returns false so that a case can set the message and leave parse_options in one statement.
    // For -b x the text begins "-b: 'x' is not", followed by what was wanted.
    const auto bad_value = [&](const char* wanted) {
      error = option_name(letter, long_index) + ": '" + std::string(value) + "' is not " + wanted;
      return false;
    };
    switch (letter) {
      case 'b': {
        int64_t rate = 0;
        // The upper bound is what makes the narrowing cast below lossless; the same holds for
        // --gap.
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
        // Covers --capture= and an empty shell argument. A capture that is set is therefore never
        // empty, and the checks below need to ask only whether it is set.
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
      // The value is optional and getopt_long takes it only after an equals sign. In "--list json"
      // the json is left over as a DEVICE, which the check after the scan refuses. --list= with
      // nothing behind it has a non-null optarg and is refused as not being json.
      case 'l':
        // The list's form, as --list=json gives it.
        if (optarg != nullptr && value != "json") return bad_value("json");
        options.list = true;
        // Keeps a true set by an earlier --json, so --json --list means the same as --list --json.
        options.list_json = options.list_json || optarg != nullptr;
        break;
      case kJsonOption:
        options.list_json = true;
        break;
      case kUntilOption:
      case kFailOption: {
        std::string why;
        // The pattern is tried here so that a mistake in it is a usage error before the run
        // begins. Only its text is kept, and repeated options add to the list instead of replacing
        // it.
        if (!check_pattern(value, why)) {
          error = option_name(letter, long_index) + ": '" + std::string(value) +
                  "' is no pattern: " + why;
          return false;
        }
        (letter == kUntilOption ? options.until_patterns : options.fail_patterns)
            .emplace_back(value);
        break;
      }
      case kTimeoutOption:
      case kIdleOption:
        if (!parse_seconds(value,
                           letter == kTimeoutOption ? options.timeout_ms : options.idle_ms)) {
          return bad_value("a number of seconds such as 30 or 2.5, 0.001 to 2147483");
        }
        break;
      case kWaitOption:
        options.wait_for_line = true;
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
      case kNameOption:
        if (!parse_line_names(value, line_names)) {
          return bad_value(
              "a list such as A=tx,B=rx: a line's letter, =, and a name of 1 to 8 letters, "
              "digits, _ or - that begins with a letter or digit");
        }
        break;
      case ':':
        // A value can be missing only when the option is the last argument, and argv[optind - 1]
        // is then that argument: "quern -b" gives "-b needs a value".
        error = std::string(argv[optind - 1]) + " needs a value";
        return false;
      default: {
        // optopt is 0 for an unknown long option, and the long option's letter for one given a
        // value it does not take.
        const std::string word = argv[optind - 1];
        // An unknown --foo leaves optopt 0 and is shown as typed. --text=1 leaves the code of
        // --text, and the message keeps the part before the equals sign: "--text takes no value".
        // For an unknown short option the letter comes from optopt, because one argument can hold
        // several: -tx is reported as -x.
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
  // getopt_long moves arguments that are not options to the end of argv as it scans, so options
  // may also follow a DEVICE: "quern ttyUSB0 -b 9600" leaves ttyUSB0 here. After "--" everything
  // counts as a DEVICE.
  const std::vector<std::string> devices(argv + optind, argv + argc);
  for (const std::string& device : devices) {
    // An empty options.device stands for no DEVICE given, so an empty argument, such as an unset
    // shell variable in quotes, would otherwise silently select the parameter file's port.
    if (device.empty()) {
      error = "DEVICE is empty";
      return false;
    }
  }
  if (!devices.empty()) options.device = devices.front();
  // The list shows every device there is: a DEVICE with it would be a mistaken command.
  if (options.list && !options.device.empty()) {
    error = "--list takes no DEVICE, but '" + options.device + "' is given";
    return false;
  }
  // Fills the single-line fields from the first DEVICE. With several, take_several_lines parses
  // the same address again for the first entry of lines, so the two agree.
  if (looks_like_network_address(options.device)) {
    NetworkAddress address;
    error = parse_network_address(options.device, address);
    if (!error.empty()) return false;
    options.network = address;
  }
  // Can be judged only after the scan, since --json may stand before --list.
  if (options.list_json && !options.list) {
    error = "--json goes with --list: it is the form of the list";
    return false;
  }
  // Fills options.lines when there are two or more DEVICEs, and has to run before the checks below
  // that tell one line from several by whether lines is empty.
  if (devices.size() > 1 && !take_several_lines(devices, line_names, options, error)) return false;
  // An empty lines means at most one DEVICE here, and so no letters that a renaming could refer
  // to.
  if (options.lines.empty() && !line_names.empty()) {
    error = "--name names the lines of several DEVICEs, but " +
            std::string(devices.empty() ? "none is" : "one is") + " given";
    return false;
  }
  // --hex is left out on purpose of the rule: it can go with either, which is then the view that
  // the X key switches to.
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
  // Runs last and only for several lines; with one DEVICE or none, reaching this point is success.
  return options.lines.empty() || check_several_lines(options, error);
}

// Replaces from left to right and does not look again at an inserted name: "link-%n.bin" with the
// name tx gives "link-tx.bin". There is no way to escape the field: "%%n" gives "%tx", and a %
// before another character is copied as it stands.
std::string capture_file_of_line(std::string_view capture, std::string_view line_name) {
  std::string name;
  for (std::size_t at = 0; at < capture.size(); ++at) {
    if (capture.substr(at, kLineNameField.size()) == kLineNameField) {
      name += line_name;
      // Together with the loop's own step this skips both characters of kLineNameField; a field of
      // another length would need a different step here.
      ++at;
    } else {
      name += capture[at];
    }
  }
  return name;
}

}  // namespace quern
