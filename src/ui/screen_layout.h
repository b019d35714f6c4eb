#pragma once

#include <cstdint>

// The fixed screen: its drawing operations, the status field and the message line.
namespace quern {

inline constexpr uint8_t kFieldAttribute = 0x0F;   // bright white on black
inline constexpr uint8_t kInfoAttribute = 0x1B;    // light cyan on blue
inline constexpr uint8_t kPromptAttribute = 0x1E;  // yellow on blue

void blank_line();      // 80 blanks at the text position, in the colours in force
void draw_rule_line();  // 80 double rule characters (0xCD) and a line feed
// The text in the attribute's colours; the colours in force are restored afterwards and the
// text position is left right after the text.
void print_in_colour(const char* text, uint8_t attribute);
// Row 7, columns 58-69: "D " while the display is on, "S " while storing, "R" once a
// session has started, without gaps, in light red.
void draw_status_field(bool display_on, bool store_on, bool session_started);
// Beeps; with a text, shows it on row 25 and waits for a key, which it leaves unread.
void show_message(const char* text = nullptr);
// Beeps and shows the text (its first 51 characters) on row 25 without waiting: for news
// that must not hold up monitoring. It stays until the next message.
void show_notice(const char* text);

}  // namespace quern
