#include "ui/screen_layout.h"

#include <cstring>

#include "ui/console.h"

namespace quern {

namespace {

constexpr int16_t kStatusRow = 7;
constexpr int16_t kStatusColumn = 58;
constexpr int kStatusWidth = 12;
constexpr int16_t kMessageRow = 25;
constexpr int kMessageWidth = 51;

constexpr uint8_t kStatusColour = 12;  // light red
constexpr uint8_t kNormalText = 15;    // bright white
constexpr uint8_t kMessageBackground = 1;
constexpr uint8_t kMessageText = 11;  // light cyan

// Writes count blanks at the text position in the colours in force.
void write_blanks(int count) {
  char blanks[kScreenColumns + 1];
  std::memset(blanks, ' ', static_cast<std::size_t>(count));
  blanks[count] = '\0';
  output_text(blanks);
}

// The message line's colours and the caller's text position, for as long as it lives; the
// caller's colours and position come back afterwards.
class MessageLine {
 public:
  MessageLine() : background_(get_background_colour()), foreground_(get_text_colour()) {
    get_text_position(row_, column_);
    set_background_colour(kMessageBackground);
    set_text_colour(kMessageText);
  }
  ~MessageLine() {
    set_text_position(row_, column_);
    set_background_colour(background_);
    set_text_colour(foreground_);
  }
  MessageLine(const MessageLine&) = delete;
  MessageLine& operator=(const MessageLine&) = delete;

 private:
  uint8_t background_;
  uint8_t foreground_;
  int16_t row_ = 0;
  int16_t column_ = 0;
};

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
  set_text_colour(kStatusColour);
  set_text_position(kStatusRow, kStatusColumn);
  write_blanks(kStatusWidth);
  set_text_position(kStatusRow, kStatusColumn);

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

  const MessageLine line;
  set_text_position(kMessageRow, 1);
  output_text(text);

  // The key is the caller's to read. The wait presents the message and sleeps, so nothing
  // spins while the user reads it.
  show_cursor(0);
  while (key_waiting() == 0) wait_for_input(-1, -1);

  set_text_position(kMessageRow, 1);
  write_blanks(kMessageWidth);
  show_cursor(1);
}

void show_notice(const char* text) {
  beep();
  const MessageLine line;
  set_text_position(kMessageRow, 1);
  write_blanks(kMessageWidth);
  char shown[kMessageWidth + 1] = {};
  std::strncpy(shown, text, kMessageWidth);
  set_text_position(kMessageRow, 1);
  output_text(shown);
}

}  // namespace quern
