#include "session/session_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/visible_text.h"
#include "base/waiter.h"
#include "params/parameter_file.h"
#include "serial/port_devices.h"
#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/line_opening.h"
#include "session/monitoring_loop.h"
#include "session/pattern_watch.h"
#include "session/port_refusal.h"
#include "session/run_limits.h"
#include "session/run_report.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/entry_fields.h"
#include "ui/key_codes.h"
#include "ui/screen_geometry.h"
#include "ui/screen_layout.h"

namespace quern {
namespace {

constexpr const char* kBanner = "Quern V1.04  -  A simple monitor software";
constexpr int kNameWidth = 12;
constexpr int kMaximumWidth = 15;
// The line most boards speak today, for a run with arguments where neither an option nor the
// parameter file names its rate or frame.
constexpr int32_t kTodaysRate = 115200;
// The last word. The shell's prompt comes after it on a line of its own.
constexpr const char* kBye = "Bye...\n";
constexpr LineFrame kTodaysFrame{8, 0, 1};

// The reason line on standard error, after what standard output holds so far. Its texts
// come from outside (a file name, a device path from the environment or the command line)
// and are shown visibly, so that none can drive the terminal.
void report(const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "quern: %s\n", visible_text(reason).c_str());
}

// Ends the run with its last message. When a termination signal cut the run short, the
// process then ends by that signal, so whoever started it sees why. A run without a screen
// writes only its reason, as a report line, and ends with its status: a signal is how such a
// run is meant to end. The cause of an end that a script asked for (a pattern, a limit) comes
// before the message and the reason.
int finish(int status, const std::string& message, const std::string& reason = "",
           const std::string& cause = "") {
  console_finish();
  if (run_report_enabled()) {
    for (const std::string* line : {&cause, &reason}) {
      if (!line->empty()) run_report("%s", line->c_str());
    }
    return status;
  }
  if (!cause.empty()) report(cause);
  std::fputs(message.c_str(), stdout);
  if (!reason.empty()) report(reason);
  std::fflush(stdout);
  if (int signal_number = termination_signal(); signal_number != 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
  return status;
}

void restore_screen(Colours saved) {
  set_colours(saved);
  clear_screen();
}

// Without a screen the file's settings apply all the same, but its echo would be noise in a
// journal: only a file that cannot be read, or a syntax error that stopped the reading, is
// told. Gives the keys of the settings it stored.
uint8_t read_parameters_quietly() {
  std::FILE* file = open_parameter_file();
  if (file == nullptr) {
    if (*parameter_file_failure() != '\0') run_report("%s", parameter_file_failure());
    return 0;
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  uint8_t keys = 0;
  const int status =
      read_parameter_file(file, port_settings, sink != nullptr ? sink : stderr, &keys);
  if (sink != nullptr) std::fclose(sink);
  std::fclose(file);
  if (status == kParametersSyntaxError) {
    run_report("%s: a syntax error ended the reading", kParameterFileName);
  } else if (status == kParametersTooLong) {
    run_report("%s: longer than a settings file can be; the rest is not read", kParameterFileName);
  }
  return keys;
}

// The same with its echo on standard output. With arguments the file is optional: a missing
// one goes unmentioned.
uint8_t read_parameters(bool go_ahead_key, bool with_arguments) {
  std::FILE* file = open_parameter_file();
  uint8_t keys = 0;
  if (file == nullptr) {
    if (!with_arguments) std::fputs("Couldn't open up the parameter file \"QUERN.DAT\"\n", stdout);
    // A missing file is no failure; one that is there and cannot be read is.
    if (*parameter_file_failure() != '\0') report(parameter_file_failure());
    if (!with_arguments) std::fputs("Using default values...\n", stdout);
  } else {
    read_parameter_file(file, port_settings, stdout, &keys);
    std::fclose(file);
  }
  if (go_ahead_key) std::fputs("Hit a key to continue or ESC to quit\n", stdout);
  std::fflush(stdout);
  return keys;
}

// A run with arguments takes today's frame for whatever part of it the parameter file did
// not name; gives the rate to ask for (0: the file's).
int32_t take_todays_line(uint8_t keys_read) {
  LineParams& line = port_settings.line;
  if ((keys_read & kDataKey) == 0) line.data_bits = kTodaysFrame.data_bits;
  if ((keys_read & kParityKey) == 0) line.parity = kTodaysFrame.parity;
  if ((keys_read & kStopKey) == 0) line.stop_bits = kTodaysFrame.stop_bits;
  return (keys_read & kBaudKey) == 0 ? kTodaysRate : 0;
}

// The command line wins over the parameter file. Gives the port's name for messages: what
// the user gave, else the port number's COM name.
std::string apply_options(const Options& options) {
  if (options.frame) {
    port_settings.line.data_bits = options.frame->data_bits;
    port_settings.line.parity = options.frame->parity;
    port_settings.line.stop_bits = options.frame->stop_bits;
  }
  if (options.device.empty()) return "COM" + std::to_string(port_settings.port);
  if (!options.lines.empty()) {
    name_line_ports(options.lines, options.system_root);
    port_settings.port = 1;
    return options.device;
  }
  const NamedDevice device = find_named_device(options.device, options.system_root);
  port_settings.port = device.port;
  if (!device.path.empty()) name_port_device(device.port, device.path);
  return options.device;
}

uint8_t wait_for_key() {
  while (!key_waiting()) wait_for_input();
  return read_key();
}

void draw_screen(bool hex_key) {
  set_text_position(kBannerRow, 1);
  output_text(kBanner);
  set_text_position(kCountersRow, 1);
  output_text("# RxChr:                  Runtime minutes:       Status: ");
  std::string keys = "C - Clear Display  D - Display on/off   S - Store on/off   Q - Quit";
  if (hex_key) keys += "  X - Hex";
  set_key_line(keys.c_str(), "  PgUp/PgDn - History  / - Find");
  draw_frame_rows();
}

// Whether Q or ESC gave up the opening of the port, or --timeout ran out meanwhile.
bool opening_given_up = false;
bool opening_timed_out = false;
const RunLimits* opening_limits = nullptr;

// While the port opens (a console server may take seconds to answer, a resolver longer), the
// keys and signals act as ever: Q or ESC gives the opening up, as a termination signal does,
// and the run's time limit counts.
bool wait_while_opening(int limit_ms) {
  wait_for_input(limit_ms);
  pass_on_run_report();
  opening_timed_out = opening_limits != nullptr && opening_limits->reached() == RunLimit::kTimeout;
  if (opening_timed_out) return false;
  while (termination_signal() == 0 && key_waiting() != 0) {
    const uint8_t key = read_key();
    // An extended key's scan code is no letter (Page Down's is Q's code): it goes with it.
    if (key == kFunctionKeyPrefix || key == kGreyKeyPrefix) {
      if (key_waiting() != 0) read_key();
      continue;
    }
    opening_given_up = key == 'q' || key == 'Q' || key == kKeyEscape;
    if (opening_given_up) return false;
  }
  return termination_signal() == 0;
}

// A bare name that leads nowhere now (ttyUSB0 unplugged, a by-id name not yet made) has no
// one place to wait at: the device may come under any of the folders it is looked up in.
bool names_nothing(const std::string& device, const std::string& system_root) {
  return !device.empty() && device.find('/') == std::string::npos &&
         find_named_device(device, system_root).path == device;
}

// What the pattern matched in, for the user: the start of the line, visibly, whole
// characters only.
std::string matched_text(const std::string& line) {
  constexpr std::size_t kShown = 200;
  if (line.size() <= kShown) return line;
  std::size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end) + "...";
}

// Why a script's end came, and the status it gives; empty for the others.
std::string end_cause(LoopEnd end, const PatternWatch* patterns, const RunLimits* limits,
                      const std::vector<NamedLine>& lines, int& status) {
  switch (end) {
    case LoopEnd::kPattern: {
      const PatternMatch& match = *patterns->match();
      const bool failed = match.role == PatternRole::kFail;
      status = failed ? kExitFailPattern : kExitDone;
      // Of several lines, the one whose text matched.
      const std::string where =
          match.source < lines.size() ? " on line " + lines[match.source].name : "";
      return std::string("ended by ") + (failed ? "--fail '" : "--until '") + match.pattern +
             "', matched" + where + " in: " + matched_text(match.line);
    }
    case LoopEnd::kTimeout:
      status = kExitTimeout;
      return limits->reason(RunLimit::kTimeout);
    case LoopEnd::kIdle:
      status = kExitIdle;
      return limits->reason(RunLimit::kIdle);
    case LoopEnd::kQuit:
    case LoopEnd::kSignal:
    case LoopEnd::kMaximum:
    case LoopEnd::kReaderGone:
      break;
  }
  return {};
}

std::string ended_by_signal(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  return std::string("ended by SIG") + (name != nullptr ? name : "NAL");
}

// The port line of row 3, within the row: a device name too long for it gives up its middle.
// before and after stand around the name.
std::string port_line(const std::string& before, std::string name, const std::string& after) {
  const auto width = static_cast<std::size_t>(screen_geometry().columns);
  const std::size_t length = before.size() + name.size() + after.size();
  if (length > width) {
    const std::size_t kept = name.size() - std::min(name.size(), length - width + 3);
    name = name.substr(0, kept - kept / 2) + "..." + name.substr(name.size() - kept / 2);
  }
  return before + name + after;
}

void ask(const char* prompt) {
  set_text_position(kPromptRow, 1);
  input_buffer[0] = '\0';
  print_in_colour(prompt, kPromptAttribute);
}

// What row 3 says of the line: for a device or a line on another machine named on the
// command line, its rate and frame; for a COM port, its I/O address.
// A console server's line is in force as the server confirms it: unconfirmed says that what
// it did not confirm is only asked.
std::string line_in_use(const Options& options, const std::string& port_name, uint16_t address,
                        int32_t asked_rate, int32_t rate_in_force, const std::string& other_frame,
                        bool unconfirmed) {
  std::string notes;
  // A driver may round a rate it cannot make exactly, or fall back to another; a console
  // server may keep a frame of its own.
  if (asked_rate != 0 && rate_in_force != 0 && rate_in_force != asked_rate) {
    notes = ", " + std::to_string(rate_in_force) + " baud in force";
  }
  if (!other_frame.empty()) notes += ", " + other_frame + " in force";
  if (options.device.empty() || !options.with_arguments) {
    char address_text[32] = "";
    // A line on another machine has no I/O address of its own.
    if (!options.network) {
      std::snprintf(address_text, sizeof address_text, " at I/O address: %X", unsigned{address});
    }
    return port_line("Using port ", port_name, address_text + notes);
  }
  if (options.network && options.network->scheme == NetworkAddress::Scheme::kTcp) {
    return port_line("Using ", port_name, ", raw bytes: the server sets the rate and frame");
  }
  return port_line("Using ", port_name,
                   " at " + std::to_string(asked_rate) + " " + asked_frame(port_settings.line) +
                       (unconfirmed ? " asked" : "") + notes);
}

// How many files the capture is: one for each line where the raw format keeps several apart.
std::size_t capture_files_of(const Options& options) {
  return options.capture_format == CaptureFormat::kRaw && !options.lines.empty()
             ? options.lines.size()
             : 1;
}

// Begins every file of the capture; the first that fails, or -1. Only the DOS text form has
// an end-of-file mark to remove.
int begin_capture_files(std::size_t files, CaptureFormat format) {
  for (std::size_t file = 0; file < files; ++file) {
    capture_select(static_cast<int>(file));
    if (capture_begin(format == CaptureFormat::kQuern) != 0) return static_cast<int>(file);
  }
  capture_select(0);
  return -1;
}

// The notices of several lines' openings, each on its line's behalf: all of them on row 6.
std::string notices_of(const std::vector<NamedLine>& lines, const LinesOpened& opened) {
  std::string text;
  for (std::size_t i = 0; i < opened.notices.size(); ++i) {
    if (opened.notices[i].empty()) continue;
    text += (text.empty() ? "" : "; ") + lines[i].name + ": " + opened.notices[i];
  }
  return text;
}

}  // namespace

int run_session(const Options& options) {
  const bool screen = !options.no_screen;
  enable_run_report(!screen);
  // Standard error may be a pipe whose reader has gone (a job's log tool that ended): a
  // report then fails quietly instead of ending the capture.
  if (!screen) std::signal(SIGPIPE, SIG_IGN);
  // Without a terminal on both sides there is no screen to draw and no key to wait for.
  for (const auto& [fd, name] : {std::pair{STDIN_FILENO, "input"}, {STDOUT_FILENO, "output"}}) {
    if (screen && !isatty(fd)) {
      std::fprintf(stderr, "quern: standard %s is not a terminal; the screen needs one\n", name);
      return kExitRefused;
    }
  }
  if (options.wait_for_line && names_nothing(options.device, options.system_root)) {
    std::fprintf(stderr,
                 "quern: --wait: %s is in none of /dev/serial/by-id, /dev/serial/by-path and "
                 "/dev now; give the path to wait for\n",
                 visible_text(options.device).c_str());
    return kExitRefused;
  }

  store_start_values(port_settings);
  const bool questions = !options.capture;
  uint8_t keys_read = 0;
  if (screen) {
    std::fputs(kBanner, stdout);
    std::fputs("\n", stdout);
    keys_read = read_parameters(questions, options.with_arguments);
  } else {
    keys_read = read_parameters_quietly();
  }
  int32_t baud = options.baud;
  if (options.with_arguments) {
    const int32_t todays_rate = take_todays_line(keys_read);
    if (baud == 0) baud = todays_rate;
  }
  const std::string port_name = apply_options(options);

  if (screen) {
    console_start(options.with_arguments ? ScreenMode::kWholeTerminal : ScreenMode::kFixed);
  } else {
    console_start_without_terminal();
  }
  if (questions && wait_for_key() == kKeyEscape) {
    // A termination signal also reads as ESC; it ends the run as it does everywhere else.
    if (termination_signal() != 0) return finish(kExitRefused, "Bye...\n");
    return finish(kExitRefused, "Escaped...\nBye...\n");
  }

  const Colours saved = get_colours();
  set_background_colour(kScreenBackground);
  set_text_colour(kNormalText);
  clear_screen();
  draw_screen(options.hex);

  std::string name;
  if (options.capture) {
    name = *options.capture;
  } else {
    char entered[text_bytes(kNameWidth)] = {};
    ask("Enter name of file for storing data: ");
    if (enter_text(entered, kNameWidth) != 0) {
      restore_screen(saved);
      return finish(kExitDone, kBye);
    }
    name = entered;
    set_text_position(kPromptRow, 1);
    blank_line();
  }
  int64_t max_chars = options.max_chars.value_or(0);
  if (!options.max_chars && questions) {
    ask("Enter maximum nr of characters to store: ");
    if (enter_number(max_chars, kMaximumWidth) != 0) {
      restore_screen(saved);
      return finish(kExitDone, kBye);
    }
  } else if (max_chars == 0) {
    // A 0 entered as the answer counts as reached while nothing is stored; 0 on the command
    // line is no maximum at all.
    max_chars = -1;
  }

  // The file is looked at before the port is opened, and changed only once the port is open:
  // a run that ends at its port leaves the file as it was, or does not create it. A name from
  // the command line may be longer than any line of the screen's. It is shown visibly, as
  // every text from outside.
  const bool to_standard_output = options.capture == "-";
  const auto capture_refused = [&] {
    restore_screen(saved);
    return finish(kExitCaptureFailed, "\nCouldn't open the file: " + visible_text(name) + "\n",
                  std::string(capture_name()) + ": " + capture_failure_reason());
  };
  // The raw capture of several lines keeps a file for each, file 0 the first line's.
  const std::size_t capture_files = capture_files_of(options);
  const std::string capture_pattern = name;
  const auto file_of_line = [&](std::size_t file) {
    return capture_files == 1 ? capture_pattern
                              : capture_file_of_line(capture_pattern, options.lines[file].name);
  };
  name = file_of_line(0);
  if ((to_standard_output ? capture_prepare_standard_output() : capture_prepare(name.c_str())) !=
      0) {
    return capture_refused();
  }
  for (std::size_t file = 1; file < capture_files; ++file) {
    capture_select(static_cast<int>(file));
    if (capture_prepare(file_of_line(file).c_str()) != 0) {
      name = file_of_line(file);
      capture_close();
      return capture_refused();
    }
  }
  capture_select(0);
  const bool several = !options.lines.empty();
  const int16_t port = port_settings.port;
  // Reaching a console server may take seconds; meanwhile the screen says what it waits for.
  if (options.network && !several) {
    set_text_position(kPromptRow, 1);
    print_in_colour(("Connecting to " + options.network->text + " ...").c_str(), kInfoAttribute);
    refresh_screen_if_due();
  }
  // The run's time counts from here on: a line waited for, or a slow server, is part of it.
  std::optional<RunLimits> limits;
  if (options.timeout_ms > 0 || options.idle_ms > 0) {
    limits.emplace(options.timeout_ms, options.idle_ms);
  }
  RunLimits* const run_limits = limits ? &*limits : nullptr;
  opening_limits = run_limits;
  serial_wait_for_absent_lines(options.wait_for_line);
  install_stoppable_wait(wait_while_opening);
  // Several lines are opened one after another, each as a single line is.
  LinesOpened opened;
  if (several) {
    opened = open_lines(options.lines, baud);
  } else {
    opened.status = open_port(port_settings, baud);
  }
  install_stoppable_wait(nullptr);
  opening_limits = nullptr;
  if (opened.status != 0) {
    capture_close();
    restore_screen(saved);
    if (const int signal_number = termination_signal(); signal_number != 0) {
      return finish(kExitRefused, kBye, ended_by_signal(signal_number));
    }
    if (opening_timed_out) {
      return finish(kExitTimeout, kBye, "",
                    run_limits->reason(RunLimit::kTimeout) + ", while the line was opened");
    }
    if (opening_given_up) return finish(kExitDone, kBye);
    const std::string refused = several ? options.lines[opened.failed].device : port_name;
    PortSettings refused_settings = port_settings;
    refused_settings.port = static_cast<int16_t>(port + static_cast<int16_t>(opened.failed));
    return finish(kExitRefused, "\nCouldn't open up the " + visible_text(refused) + " port...\n",
                  port_refusal(opened.status, refused_settings, refused));
  }
  const auto close_ports = [&] {
    if (several) {
      close_lines(options.lines.size());
    } else {
      close_port(port_settings);
    }
  };
  if (const int refused = begin_capture_files(capture_files, options.capture_format);
      refused >= 0) {
    close_ports();
    name = file_of_line(static_cast<std::size_t>(refused));
    return capture_refused();
  }
  const uint16_t address = port_base_address(port);

  set_text_position(kPromptRow, 1);
  blank_line();
  set_text_position(kPortInfoRow, 1);
  const int32_t asked = baud != 0 ? baud : port_settings.line.baud;
  const int32_t rate_in_force = serial_line_rate(port);
  if (several) {
    print_in_colour(
        lines_in_use(options.lines, asked, static_cast<std::size_t>(screen_geometry().columns))
            .c_str(),
        kInfoAttribute);
  } else {
    print_in_colour(
        line_in_use(options, port_name, address, asked, rate_in_force,
                    other_frame_in_force(port, port_settings.line),
                    rate_in_force == 0 || frame_unconfirmed(port, options.network.has_value()))
            .c_str(),
        kInfoAttribute);
  }
  set_text_position(kPromptRow, 1);
  print_in_colour("Waiting for data - to quit press Q", kInfoAttribute);
  // Several lines have their DTR and RTS on from their opening, and no address to set them by.
  if (!several) set_rts(address, 1);
  // What the opening found that the user should know although the port works (no UUCP lock
  // could be taken, a console server's answers that mean nothing): on the row of the line's
  // troubles until the first receive error takes it.
  const std::string notice = several ? notices_of(options.lines, opened) : serial_open_notice();
  if (screen && !notice.empty()) {
    set_text_position(kLineErrorsRow, 1);
    print_in_colour(notice.substr(0, kScreenColumns).c_str(), kAlertAttribute);
  }
  set_text_position(kLineStateRow, 1);
  blank_line();
  set_text_position(kLineStateRow, 1);

  if (!screen) {
    // Nothing shows the receive window, so it is not kept either.
    session_flags.display_on = 0;
    const auto raw_tcp = [](const std::optional<NetworkAddress>& network) {
      return network && network->scheme == NetworkAddress::Scheme::kTcp;
    };
    if (several) {
      for (std::size_t i = 0; i < options.lines.size(); ++i) {
        const NamedLine& line = options.lines[i];
        report_port_in_force(line.name + " " + line.device, static_cast<int16_t>(i + 1),
                             line.network.has_value(), raw_tcp(line.network), asked,
                             opened.notices[i]);
      }
    } else {
      report_port_in_force(port_name, port, options.network.has_value(), raw_tcp(options.network),
                           asked, notice);
    }
    static constexpr const char* kFormatNotes[] = {"", ", text format", ", raw format"};
    const std::string maximum =
        max_chars > 0 ? ", at most " + std::to_string(max_chars) + " characters" : "";
    // A raw capture of several lines goes by its name with %n, a file for each line.
    const char* const capture_shown = capture_files > 1 ? capture_pattern.c_str() : capture_name();
    run_report("capture %s%s%s%s", to_standard_output ? "to " : "", capture_shown,
               kFormatNotes[static_cast<int>(options.capture_format)], maximum.c_str());
  }

  MonitoringViews views;
  views.text = options.text || (options.with_arguments && !options.cells);
  views.hex = options.hex;
  views.map = options.map;
  views.history_rows = static_cast<std::size_t>(options.history_rows);
  views.screen = screen;
  views.gap_ms = options.gap_ms;
  views.capture_format = options.capture_format;
  if (options.gap_ms > 0) {
    views.stamped_lines = StampedLines::kSilences;
  } else if (options.timestamps) {
    views.stamped_lines = StampedLines::kLineEnds;
  }
  for (std::size_t i = 0; i < options.lines.size(); ++i) {
    views.lines.push_back({static_cast<int16_t>(i + 1), options.lines[i].name});
  }
  // Of several lines, each line's text is matched on its own.
  std::unique_ptr<PatternWatch> patterns;
  if (!options.until_patterns.empty() || !options.fail_patterns.empty()) {
    patterns = std::make_unique<PatternWatch>(options.until_patterns, options.fail_patterns,
                                              std::max<std::size_t>(options.lines.size(), 1));
  }
  const LoopEnd end = monitoring_loop(max_chars, !screen, views, {patterns.get(), run_limits});
  int status = kExitDone;
  const std::string cause = end_cause(end, patterns.get(), run_limits, options.lines, status);

  if (const int signal_number = termination_signal(); signal_number != 0) {
    run_report("%s", ended_by_signal(signal_number).c_str());
  }
  capture_close();
  restore_screen(saved);
  close_ports();
  // A capture that lost data is no success, however the run ended; a run that failed
  // otherwise keeps its own status, which says more. Each file that lost any is named.
  if (capture_loss().error != 0) {
    std::string losses;
    for (std::size_t file = 0; file < capture_files; ++file) {
      capture_select(static_cast<int>(file));
      const CaptureLoss loss = capture_file_loss();
      if (loss.error == 0) continue;
      losses += (losses.empty() ? "" : "; ") + std::string(capture_name()) + ": " +
                std::strerror(loss.error) + "; " + std::to_string(loss.bytes_not_stored) +
                " bytes not stored";
    }
    capture_select(0);
    return finish(status == kExitDone ? kExitCaptureFailed : status, kBye, losses, cause);
  }
  return finish(status, kBye, "", cause);
}

}  // namespace quern
