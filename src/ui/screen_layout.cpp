#include "ui/screen_layout.h"

#include <cstring>

#include "ui/console.h"

namespace quern {

namespace {

// Writes count blanks at the text position in the colours in force.
void write_blanks(int count) {
  char blanks[kScreenColumns + 1];
  std::memset(blanks, ' ', static_cast<std::size_t>(count));
  blanks[count] = '\0';
  output_text(blanks);
}

}  // namespace

void blank_line() { write_blanks(kScreenColumns); }

void draw_rule_line() {
  char rule[kScreenColumns + 2];
  std::memset(rule, 0xCD, kScreenColumns);
  rule[kScreenColumns] = '\n';
  rule[kScreenColumns + 1] = '\0';
  output_text(rule);
}

void print_in_colour(const char* text, uint8_t attribute) {
  const uint8_t background = get_background_colour();
  const uint8_t foreground = get_text_colour();
  set_background_colour(static_cast<uint8_t>(attribute >> 4));
  set_text_colour(static_cast<uint8_t>(attribute & 0x0F));
  output_text(text);
  set_background_colour(background);
  set_text_colour(foreground);
}

void draw_status_field(bool display_on, bool store_on, bool session_started) {
  set_text_colour(kStatusText);
  set_text_position(kCountersRow, kStatusColumn);
  write_blanks(kStatusWidth);
  set_text_position(kCountersRow, kStatusColumn);

  char letters[kStatusWidth + 1] = {};
  if (display_on) std::strcat(letters, "D ");
  if (store_on) std::strcat(letters, "S ");
  if (session_started) std::strcat(letters, "R");
  output_text(letters);
  set_text_colour(kNormalText);
}

void show_message(const char* text) {
  beep();
  if (text == nullptr) return;

  const uint8_t background = get_background_colour();
  const uint8_t foreground = get_text_colour();
  set_background_colour(kMessageBackground);
  set_text_colour(kMessageText);

  int16_t row = 0;
  int16_t column = 0;
  get_text_position(row, column);
  set_text_position(kMessageRow, 1);
  output_text(text);

  // The key is the caller's to read. The wait presents the message and sleeps, so nothing
  // spins while the user reads it.
  show_cursor(0);
  while (key_waiting() == 0) wait_for_input();

  set_text_position(kMessageRow, 1);
  write_blanks(kMessageWidth);
  set_text_position(row, column);
  show_cursor(1);
  set_background_colour(background);
  set_text_colour(foreground);
}

}  // namespace quern
