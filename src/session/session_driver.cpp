#include "session/session_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/visible_text.h"
#include "base/waiter.h"
#include "params/parameter_file.h"
#include "serial/port_devices.h"
#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/monitoring_loop.h"
#include "session/port_refusal.h"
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
// run is meant to end.
int finish(int status, const std::string& message, const std::string& reason = "") {
  console_finish();
  if (run_report_enabled()) {
    if (!reason.empty()) run_report("%s", reason.c_str());
    return status;
  }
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

// Whether Q or ESC gave up the opening of the port.
bool opening_given_up = false;

// While the port opens (a console server may take seconds to answer, a resolver longer), the
// keys and signals act as ever: Q or ESC gives the opening up, as a termination signal does.
bool wait_while_opening(int limit_ms) {
  wait_for_input(limit_ms);
  pass_on_run_report();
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

// The frame as the command line writes it: 8N1, 7E2, and 8N1.5 for one and a half stop bits
// (which only a console server may report).
std::string frame_text(const LineFrameInForce& frame) {
  static constexpr char kParityLetters[] = "NOEMS";
  const char parity = frame.parity >= 0 && frame.parity <= 4 ? kParityLetters[frame.parity] : '?';
  return std::to_string(frame.data_bits) + parity +
         (frame.stop_bits == 3 ? std::string("1.5") : std::to_string(frame.stop_bits));
}

std::string asked_frame(const LineParams& line) {
  return frame_text({line.data_bits, line.parity, line.stop_bits});
}

// The frame in force where the line tells it (a console server may keep one of its own) and
// it is not the one asked for; else empty.
std::string other_frame_in_force(int16_t port, const LineParams& line) {
  LineFrameInForce in_force;
  if (!serial_line_frame(port, in_force)) return {};
  const std::string text = frame_text(in_force);
  return text != asked_frame(line) ? text : std::string();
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
      return 2;
    }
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
    if (termination_signal() != 0) return finish(2, "Bye...\n");
    return finish(2, "Escaped...\nBye...\n");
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
      return finish(0, kBye);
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
      return finish(0, kBye);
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
    return finish(1, "\nCouldn't open the file: " + visible_text(name) + "\n",
                  std::string(capture_name()) + ": " + capture_failure_reason());
  };
  if ((to_standard_output ? capture_prepare_standard_output() : capture_prepare(name.c_str())) !=
      0) {
    return capture_refused();
  }
  const int16_t port = port_settings.port;
  // Reaching a console server may take seconds; meanwhile the screen says what it waits for.
  if (options.network) {
    set_text_position(kPromptRow, 1);
    print_in_colour(("Connecting to " + options.network->text + " ...").c_str(), kInfoAttribute);
    refresh_screen_if_due();
  }
  install_stoppable_wait(wait_while_opening);
  const int16_t port_status = open_port(port_settings, baud);
  install_stoppable_wait(nullptr);
  if (port_status != 0) {
    capture_close();
    restore_screen(saved);
    if (const int signal_number = termination_signal(); signal_number != 0) {
      return finish(2, kBye, ended_by_signal(signal_number));
    }
    if (opening_given_up) return finish(0, kBye);
    return finish(2, "\nCouldn't open up the " + visible_text(port_name) + " port...\n",
                  port_refusal(port_status, port_settings, port_name));
  }
  // Only the DOS text form has an end-of-file mark to remove.
  if (capture_begin(options.capture_format == CaptureFormat::kQuern) != 0) {
    close_port(port_settings);
    return capture_refused();
  }
  const uint16_t address = port_base_address(port);

  set_text_position(kPromptRow, 1);
  blank_line();
  set_text_position(kPortInfoRow, 1);
  const int32_t asked = baud != 0 ? baud : port_settings.line.baud;
  const int32_t rate_in_force = serial_line_rate(port);
  const std::string other_frame = other_frame_in_force(port, port_settings.line);
  LineFrameInForce told;
  const bool frame_unconfirmed = options.network && !serial_line_frame(port, told);
  print_in_colour(line_in_use(options, port_name, address, asked, rate_in_force, other_frame,
                              rate_in_force == 0 || frame_unconfirmed)
                      .c_str(),
                  kInfoAttribute);
  set_text_position(kPromptRow, 1);
  print_in_colour("Waiting for data - to quit press Q", kInfoAttribute);
  set_rts(address, 1);
  // What the opening found that the user should know although the port works (no UUCP lock
  // could be taken, a console server's answers that mean nothing): on the row of the line's
  // troubles until the first receive error takes it.
  const std::string notice = serial_open_notice();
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
    if (options.network && options.network->scheme == NetworkAddress::Scheme::kTcp) {
      run_report("port %s, raw bytes: the server sets the line's rate and frame",
                 port_name.c_str());
    } else {
      const std::string asked_text = asked_frame(port_settings.line);
      const std::string frame = !other_frame.empty()
                                    ? other_frame + " in force, " + asked_text + " asked"
                                    : asked_text + (frame_unconfirmed ? " asked" : "");
      if (rate_in_force != 0) {
        run_report("port %s at %ld bps, %s", port_name.c_str(), static_cast<long>(rate_in_force),
                   frame.c_str());
      } else {
        run_report("port %s, %ld bps asked, %s", port_name.c_str(), static_cast<long>(asked),
                   frame.c_str());
      }
    }
    if (!notice.empty()) run_report("%s", notice.c_str());
    static constexpr const char* kFormatNotes[] = {"", ", text format", ", raw format"};
    const std::string maximum =
        max_chars > 0 ? ", at most " + std::to_string(max_chars) + " characters" : "";
    run_report("capture %s%s%s%s", to_standard_output ? "to " : "", capture_name(),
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
  monitoring_loop(max_chars, !screen, views);

  if (const int signal_number = termination_signal(); signal_number != 0) {
    run_report("%s", ended_by_signal(signal_number).c_str());
  }
  capture_close();
  restore_screen(saved);
  close_port(port_settings);
  // A capture that lost data is no success, however the run ended.
  if (const CaptureLoss loss = capture_loss(); loss.error != 0) {
    return finish(1, kBye,
                  std::string(capture_name()) + ": " + std::strerror(loss.error) + "; " +
                      std::to_string(loss.bytes_not_stored) + " bytes not stored");
  }
  return finish(0, kBye);
}

}  // namespace quern
