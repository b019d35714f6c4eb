#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/network_address.h"
#include "session/capture_format.h"

// What the command line asks for, parsed in one place and handed down as values. Anything not given
// leaves today's behaviour: the parameter file and the start-up questions decide.
namespace quern {

// The most DEVICEs one run monitors at once.
inline constexpr int kMostLines = 8;
// The longest name a line of several may be given (--name).
inline constexpr std::size_t kLongestLineName = 8;

// Data bits, parity and stop bits, as LineParams counts them.
struct LineFrame {
  int16_t data_bits = 8;
  int16_t parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int16_t stop_bits = 1;
};

// What the text view does with a line's carriage returns, for devices that end their lines
// otherwise than with LF or CR LF.
struct TextMapping {
  bool cr_as_newline = false;  // a lone CR ends a line, as LF does
  bool ignore_cr = false;      // CR is dropped
};

// One of several DEVICEs: the device as given, the address when it is a line on another
// machine, and the short name that marks its bytes on the screen and in the capture.
struct NamedLine {
  std::string device;
  std::optional<NetworkAddress> network;
  std::string name;
};

struct Options {
  // Any argument at all: the run takes today's defaults (115200 8N1, the text view, the whole
  // terminal) where neither an option nor the parameter file says otherwise. Without
  // arguments the program is the fixed-screen monitor it always was.
  bool with_arguments = false;
  bool help = false;
  bool version = false;
  bool list = false;
  bool list_json = false;  // --list --json, or --list=json: the list for scripts
  // As the user gave it (a path, a name under /dev/serial/by-id or by-path, COM1-COM4); empty: the
  // port of the parameter file.
  std::string device;
  // DEVICE written as rfc2217://HOST:PORT or tcp://HOST:PORT: the line on another machine.
  std::optional<NetworkAddress> network;
  // With several DEVICEs (2 to kMostLines), every one of them in the order given, named A,
  // B, ... or as --name says; device and network are then the first of them. Empty with one
  // DEVICE or none.
  std::vector<NamedLine> lines;
  // Bits per second; 0: the parameter file's rate.
  int32_t baud = 0;
  std::optional<LineFrame> frame;
  // The answers to the two questions; a question given its answer is not asked. A capture of
  // "-" is standard output.
  std::optional<std::string> capture;
  // 0 stands for no maximum: the stored count never comes back to 0.
  std::optional<int64_t> max_chars;
  // No terminal at all (a service, a job, a pipe): nothing drawn, no keys, standard input
  // left alone, messages one line each on standard error. Needs capture.
  bool no_screen = false;
  // How the window shows the bytes: --text (also --lines) as a terminal shows text, --cells
  // as the fixed screen's teletype cells, --hex as hex rows first, with a key that switches
  // between them and the other view.
  bool text = false;
  bool cells = false;
  bool hex = false;
  TextMapping map;
  // Rows kept of what leaves the window, to look back through; 0: none.
  int64_t history_rows = 100000;
  // Stamped lines in the capture file: --timestamps at line ends, --gap after silences.
  bool timestamps = false;
  int32_t gap_ms = 0;  // 0: no gap
  CaptureFormat capture_format = CaptureFormat::kQuern;
  // The ends a script waits for: patterns of the received text that end the run, --until's as
  // done, --fail's as failed (each checked when parsed); the longest the whole run and a
  // silence of the line may last, in milliseconds (0: no limit).
  std::vector<std::string> until_patterns;
  std::vector<std::string> fail_patterns;
  int64_t timeout_ms = 0;
  int64_t idle_ms = 0;
  // A line that is not there at the start (a device not yet plugged in, a console server not
  // yet started) is waited for as a lost line is, instead of refused.
  bool wait_for_line = false;
  // Where /sys, /dev and the lock directories are looked up ("" for /): $QUERN_SYSROOT, so that a
  // copied or made-up tree can be listed and its devices named.
  std::string system_root;
};

// The text of --help.
extern const char* const kUsageText;
// What --version says after the version: the copyright and the licence.
extern const char* const kLicenceText;

// What stands for a line's name in the capture file's name of a raw capture of several lines:
// each line's bytes go to a file of their own.
inline constexpr std::string_view kLineNameField = "%n";
// The capture file's name for the line: every %n replaced by its name.
std::string capture_file_of_line(std::string_view capture, std::string_view line_name);

// Fills options from argv. False on a usage error, with error saying which option or value is wrong
// (without the program's name).
bool parse_options(int argc, char* const* argv, Options& options, std::string& error);

}  // namespace quern
