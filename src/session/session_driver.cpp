#include "session/session_driver.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "params/parameter_file.h"
#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/monitoring_loop.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/entry_fields.h"
#include "ui/key_codes.h"
#include "ui/screen_layout.h"
#include "ui/terminal.h"

namespace quern {
namespace {

constexpr const char* kBanner = "Quern V1.04  -  A simple monitor software";
constexpr int kLineSize = 100;
constexpr int kNameWidth = 12;
constexpr int kMaximumWidth = 15;

struct SavedColours {
  uint8_t background;
  uint8_t text;
};

// Ends the run with its last message. When a termination signal cut the run short, the
// process then ends by that signal, so whoever started it sees why.
int finish(int status, const char* message, const char* reason = "") {
  console_finish();
  std::fputs(message, stdout);
  std::fflush(stdout);
  if (*reason != '\0') std::fprintf(stderr, "quern: %s\n", reason);
  if (int signal_number = termination_signal(); signal_number != 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
  return status;
}

void restore_screen(const SavedColours& saved) {
  set_background_colour(saved.background);
  set_text_colour(saved.text);
  clear_screen();
}

void read_parameters() {
  std::FILE* file = open_parameter_file();
  if (file == nullptr) {
    std::fputs("Couldn't open up the parameter file \"QUERN.DAT\"\n", stdout);
    std::fputs("Using default values...\nHit a key to continue or ESC to quit\n", stdout);
  } else {
    read_parameter_file(file, port_settings);
    std::fclose(file);
    std::fputs("Hit a key to continue or ESC to quit\n", stdout);
  }
  std::fflush(stdout);
}

uint8_t wait_for_key() {
  while (!key_waiting()) wait_for_input(-1, -1);
  return read_key();
}

void draw_screen() {
  set_text_position(1, 1);
  output_text(kBanner);
  output_text("\n");
  draw_rule_line();
  set_text_position(7, 1);
  output_text("# RxChr:                  Runtime minutes:       Status: ");
  set_text_position(8, 1);
  draw_rule_line();
  set_text_position(23, 1);
  draw_rule_line();
  set_text_position(24, 1);
  output_text("C - Clear Display  D - Display on/off   S - Store on/off   Q - Quit");
}

void ask(const char* prompt) {
  set_text_position(4, 1);
  input_buffer[0] = '\0';
  print_in_colour(prompt, kPromptAttribute);
}

}  // namespace

int run_session() {
  store_start_values(port_settings);
  std::fputs(kBanner, stdout);
  std::fputs("\n", stdout);
  read_parameters();

  console_start();
  if (wait_for_key() == kKeyEscape) return finish(2, "Escaped...\nBye...\n");

  const SavedColours saved{get_background_colour(), get_text_colour()};
  set_background_colour(1);
  set_text_colour(15);
  clear_screen();
  draw_screen();

  char name[kNameWidth + 1] = {};
  ask("Enter name of file for storing data: ");
  if (enter_text(name, kNameWidth) != 0) {
    restore_screen(saved);
    return finish(0, "Bye...");
  }
  set_text_position(4, 1);
  blank_line();
  int32_t max_chars = 0;
  ask("Enter maximum nr of characters to store: ");
  if (enter_number(max_chars, kMaximumWidth) != 0) {
    restore_screen(saved);
    return finish(0, "Bye...");
  }

  char line[kLineSize];
  if (capture_open(name) != 0) {
    restore_screen(saved);
    std::snprintf(line, sizeof line, "\nCouldn't open the file: %s\n", name);
    return finish(1, line);
  }
  const int16_t port = port_settings.port;
  if (int16_t status = open_port(port_settings); status != 0) {
    restore_screen(saved);
    char reason[300];
    if (*serial_failure_reason() != '\0') {
      std::snprintf(reason, sizeof reason, "%s", serial_failure_reason());
    } else {
      std::snprintf(reason, sizeof reason, "COM%d: the port or its line settings were refused (%d)",
                    int{port}, int{status});
    }
    std::snprintf(line, sizeof line, "\nCouldn't open up the COM%d port...\n", int{port});
    return finish(2, line, reason);
  }
  const uint16_t address = port_base_address(port);

  set_text_position(4, 1);
  blank_line();
  set_text_position(3, 1);
  std::snprintf(line, sizeof line, "Using port COM%d at I/O address: %X", int{port},
                unsigned{address});
  print_in_colour(line, kInfoAttribute);
  set_text_position(4, 1);
  print_in_colour("Waiting for data - to quit press Q", kInfoAttribute);
  set_rts(address, 1);
  set_text_position(5, 1);
  blank_line();
  set_text_position(5, 1);

  monitoring_loop(max_chars);

  capture_close();
  restore_screen(saved);
  close_port(port_settings);
  // A capture that lost data is no success, however the run ended.
  if (const CaptureLoss loss = capture_loss(); loss.error != 0) {
    char reason[300];
    std::snprintf(reason, sizeof reason, "%s: %s; %llu bytes not stored", capture_name(),
                  std::strerror(loss.error),
                  static_cast<unsigned long long>(loss.bytes_not_stored));
    return finish(1, "Bye...", reason);
  }
  return finish(0, "Bye...");
}

}  // namespace quern
