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
  const Colours saved = get_colours();
  set_colours(
      Colours{static_cast<uint8_t>(attribute >> 4), static_cast<uint8_t>(attribute & 0x0F)});
  output_text(text);
  set_colours(saved);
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

namespace {

// Where drawing on the message row came from, to go back to.
struct BeforeMessage {
  Colours colours;
  int16_t row;
  int16_t column;
};

// Beeps and moves to the start of the message row, in its colours.
BeforeMessage go_to_message_row() {
  beep();
  BeforeMessage before{get_colours(), 0, 0};
  get_text_position(before.row, before.column);
  set_colours(Colours{kMessageBackground, kMessageText});
  set_text_position(kMessageRow, 1);
  return before;
}

void go_back(const BeforeMessage& before) {
  set_text_position(before.row, before.column);
  set_colours(before.colours);
}

}  // namespace

void show_message(const char* text) {
  if (text == nullptr) {
    beep();
    return;
  }
  const BeforeMessage before = go_to_message_row();
  output_text(text);

  // The key is the caller's to read. The wait presents the message and sleeps, so nothing
  // spins while the user reads it.
  show_cursor(0);
  while (key_waiting() == 0) wait_for_input();

  set_text_position(kMessageRow, 1);
  write_blanks(kMessageWidth);
  show_cursor(1);
  go_back(before);
}

void show_notice(const char* text) {
  const BeforeMessage before = go_to_message_row();
  write_blanks(kMessageWidth);
  char shown[kMessageWidth + 1] = {};
  std::strncpy(shown, text, kMessageWidth);
  set_text_position(kMessageRow, 1);
  output_text(shown);
  go_back(before);
}

}  // namespace quern
