#include "ui/screen_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/console.h"
#include "ui/text_screen.h"

namespace quern {

namespace {

// Writes count blanks at the text position in the colours in force.
void write_blanks(int count) {
  const std::string blanks(static_cast<std::size_t>(count), ' ');
  output_text(blanks.c_str());
}

LayoutTexts& layout() { return layout_texts(); }

// How much of the message row a message covers: on the fixed screen's row 25 the first 51
// columns; where it covers the key line, or on a wider screen, the whole row. A notice, which
// tells more (where the history's view is), takes the whole row in any case.
int message_width(bool notice = false) {
  const ScreenGeometry& geometry = screen_geometry();
  if (notice || geometry.message_shares_keys_row() || geometry.columns > kScreenColumns) {
    return geometry.columns;
  }
  return kMessageWidth;
}

// Where drawing on the message row came from, to go back to.
struct BeforeMessage {
  Colours colours;
  int16_t row;
  int16_t column;
};

BeforeMessage save_position() {
  BeforeMessage before{get_colours(), 0, 0};
  get_text_position(before.row, before.column);
  return before;
}

void go_back(const BeforeMessage& before) {
  set_text_position(before.row, before.column);
  set_colours(before.colours);
}

// The message row in the message colours, blanked as far as a message covers it; the text
// position at its start.
void open_message_row(bool notice = false) {
  set_colours(Colours{kMessageBackground, kMessageText});
  set_text_position(screen_geometry().message_row(), 1);
  write_blanks(message_width(notice));
  set_text_position(screen_geometry().message_row(), 1);
}

void write_message(const char* text, bool notice = false) {
  const std::string shown(text, strnlen(text, static_cast<std::size_t>(message_width(notice))));
  output_text(shown.c_str());
}

void draw_key_line() {
  const ScreenGeometry& geometry = screen_geometry();
  set_colours(Colours{kScreenBackground, kNormalText});
  set_text_position(geometry.keys_row(), 1);
  blank_line();
  set_text_position(geometry.keys_row(), 1);
  std::string keys = layout().key_line;
  if (keys.size() + layout().more_keys.size() <= static_cast<std::size_t>(geometry.columns)) {
    keys += layout().more_keys;
  }
  // Within the row: a text that ran on would scroll the screen.
  keys.resize(std::min(keys.size(), static_cast<std::size_t>(geometry.columns)));
  output_text(keys.c_str());
}

// The message row once the message (or with notice, the notice) has gone: the notice that
// stands, else the key line where they share the row, else the blanks of a message row.
void close_message_row(bool notice = false) {
  if (!layout().notice.empty()) {
    open_message_row(true);
    write_message(layout().notice.c_str(), true);
    return;
  }
  if (screen_geometry().message_shares_keys_row()) {
    draw_key_line();
    return;
  }
  set_colours(Colours{kMessageBackground, kMessageText});
  set_text_position(screen_geometry().message_row(), 1);
  write_blanks(message_width(notice));
}

}  // namespace

void blank_line() { write_blanks(console_screen().columns()); }

void draw_rule_line() {
  std::string rule(static_cast<std::size_t>(console_screen().columns()), '\xCD');
  rule += '\n';
  output_text(rule.c_str());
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

void set_key_line(const char* text, const char* more) {
  layout().key_line = text;
  layout().more_keys = more;
}

void draw_frame_rows() {
  const BeforeMessage before = save_position();
  const ScreenGeometry& geometry = screen_geometry();
  set_colours(Colours{kScreenBackground, kNormalText});
  // Without draw_rule_line's line feed, which under the last rule but one of a 24-row
  // screen would scroll the whole screen.
  const std::string rule(static_cast<std::size_t>(geometry.columns), '\xCD');
  for (const int16_t row : {kTopRuleRow, kCountersRuleRow, geometry.keys_rule_row()}) {
    set_text_position(row, 1);
    output_text(rule.c_str());
  }
  draw_key_line();
  if (!layout().notice.empty()) close_message_row();
  go_back(before);
  // From now on the screen's every new size has these rows drawn again.
  set_resize_hook(draw_frame_rows);
}

void show_message(const char* text) {
  beep();
  if (text == nullptr) return;
  const BeforeMessage before = save_position();
  if (screen_geometry().message_shares_keys_row()) {
    open_message_row();
  } else {
    // Row 25 holds nothing else: the text goes over the blanks the last message left.
    set_colours(Colours{kMessageBackground, kMessageText});
    set_text_position(screen_geometry().message_row(), 1);
  }
  write_message(text);

  // The key is the caller's to read. The wait presents the message and sleeps, so nothing
  // spins while the user reads it.
  show_cursor(0);
  while (key_waiting() == 0) wait_for_input();

  close_message_row();
  show_cursor(1);
  go_back(before);
}

void show_notice(const char* text, bool bell) {
  if (bell) beep();
  const BeforeMessage before = save_position();
  layout().notice = text;
  open_message_row(true);
  write_message(text, true);
  go_back(before);
}

void clear_notice() {
  if (layout().notice.empty()) return;
  const BeforeMessage before = save_position();
  layout().notice.clear();
  close_message_row(true);
  go_back(before);
}

}  // namespace quern
