#include "session/session_driver.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/visible_text.h"
#include "params/parameter_file.h"
#include "serial/port_devices.h"
#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/monitoring_loop.h"
#include "session/port_refusal.h"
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

// The reason line on standard error, after what standard output holds so far. Its texts
// come from outside (a file name, a device path from the environment or the command line)
// and are shown visibly, so that none can drive the terminal.
void report(const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "quern: %s\n", visible_text(reason).c_str());
}

// Ends the run with its last message. When a termination signal cut the run short, the
// process then ends by that signal, so whoever started it sees why.
int finish(int status, const std::string& message, const std::string& reason = "") {
  console_finish();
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

void read_parameters(bool go_ahead_key) {
  std::FILE* file = open_parameter_file();
  if (file == nullptr) {
    std::fputs("Couldn't open up the parameter file \"QUERN.DAT\"\n", stdout);
    // A missing file is no failure; one that is there and cannot be read is.
    if (*parameter_file_failure() != '\0') report(parameter_file_failure());
    std::fputs("Using default values...\n", stdout);
  } else {
    read_parameter_file(file, port_settings);
    std::fclose(file);
  }
  if (go_ahead_key) std::fputs("Hit a key to continue or ESC to quit\n", stdout);
  std::fflush(stdout);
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
  set_text_position(kTopRuleRow, 1);
  draw_rule_line();
  set_text_position(kCountersRow, 1);
  output_text("# RxChr:                  Runtime minutes:       Status: ");
  set_text_position(kCountersRuleRow, 1);
  draw_rule_line();
  set_text_position(kKeysRuleRow, 1);
  draw_rule_line();
  set_text_position(kKeysRow, 1);
  output_text("C - Clear Display  D - Display on/off   S - Store on/off   Q - Quit");
  if (hex_key) output_text("  X - Hex");
}

// The port line of row 3, within the row: a device name too long for it gives up its middle.
std::string port_line(std::string name, uint16_t address, const std::string& rate_note) {
  char address_text[8];
  std::snprintf(address_text, sizeof address_text, "%X", unsigned{address});
  const auto line_for = [&] {
    return "Using port " + name + " at I/O address: " + address_text + rate_note;
  };
  const std::size_t length = line_for().size();
  if (length > kScreenColumns) {
    const std::size_t kept = name.size() - std::min(name.size(), length - kScreenColumns + 3);
    name = name.substr(0, kept - kept / 2) + "..." + name.substr(name.size() - kept / 2);
  }
  return line_for();
}

void ask(const char* prompt) {
  set_text_position(kPromptRow, 1);
  input_buffer[0] = '\0';
  print_in_colour(prompt, kPromptAttribute);
}

}  // namespace

int run_session(const Options& options) {
  // Without a terminal on both sides there is no screen to draw and no key to wait for.
  for (const auto& [fd, name] : {std::pair{STDIN_FILENO, "input"}, {STDOUT_FILENO, "output"}}) {
    if (!isatty(fd)) {
      std::fprintf(stderr, "quern: standard %s is not a terminal; the screen needs one\n", name);
      return 2;
    }
  }

  store_start_values(port_settings);
  std::fputs(kBanner, stdout);
  std::fputs("\n", stdout);
  const bool questions = !options.capture;
  read_parameters(questions);
  const std::string port_name = apply_options(options);

  console_start();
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
    char entered[kNameWidth + 1] = {};
    ask("Enter name of file for storing data: ");
    if (enter_text(entered, kNameWidth) != 0) {
      restore_screen(saved);
      return finish(0, "Bye...");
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
      return finish(0, "Bye...");
    }
  }

  // A name from the command line may be longer than any line of the screen's. It is shown
  // visibly, as every text from outside.
  if (capture_open(name.c_str()) != 0) {
    restore_screen(saved);
    return finish(1, "\nCouldn't open the file: " + visible_text(name) + "\n",
                  name + ": " + capture_failure_reason());
  }
  const int16_t port = port_settings.port;
  if (int16_t status = open_port(port_settings, options.baud); status != 0) {
    restore_screen(saved);
    return finish(2, "\nCouldn't open up the " + visible_text(port_name) + " port...\n",
                  port_refusal(status, port_settings, port_name));
  }
  const uint16_t address = port_base_address(port);

  set_text_position(kPromptRow, 1);
  blank_line();
  set_text_position(kPortInfoRow, 1);
  std::string rate_note;
  // A driver may round a rate it cannot make exactly, or fall back to another.
  if (const int32_t in_force = serial_line_rate(port);
      options.baud != 0 && in_force != 0 && in_force != options.baud) {
    rate_note = ", " + std::to_string(in_force) + " baud in force";
  }
  print_in_colour(port_line(port_name, address, rate_note).c_str(), kInfoAttribute);
  set_text_position(kPromptRow, 1);
  print_in_colour("Waiting for data - to quit press Q", kInfoAttribute);
  set_rts(address, 1);
  set_text_position(kLineStateRow, 1);
  blank_line();
  set_text_position(kLineStateRow, 1);

  MonitoringViews views;
  views.lines = options.lines;
  views.hex = options.hex;
  views.gap_ms = options.gap_ms;
  if (options.gap_ms > 0) {
    views.stamped_lines = StampedLines::kSilences;
  } else if (options.timestamps) {
    views.stamped_lines = StampedLines::kLineEnds;
  }
  monitoring_loop(max_chars, views);

  capture_close();
  restore_screen(saved);
  close_port(port_settings);
  // A capture that lost data is no success, however the run ended.
  if (const CaptureLoss loss = capture_loss(); loss.error != 0) {
    return finish(1, "Bye...",
                  std::string(capture_name()) + ": " + std::strerror(loss.error) + "; " +
                      std::to_string(loss.bytes_not_stored) + " bytes not stored");
  }
  return finish(0, "Bye...");
}

}  // namespace quern
