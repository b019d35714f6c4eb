#pragma once

#include <cstdint>

#include "ui/screen_geometry.h"

// The fixed screen: where everything on it stands, its drawing operations, the status field
// and the message line. Rows and columns count from 1.
namespace quern {

// Rows from the top.
inline constexpr int16_t kBannerRow = 1;
inline constexpr int16_t kTopRuleRow = 2;
inline constexpr int16_t kPortInfoRow = 3;    // the port and its I/O address
inline constexpr int16_t kPromptRow = 4;      // the entry prompts, then the waiting notice
inline constexpr int16_t kLineStateRow = 5;   // whether the line is there; the idle cursor
inline constexpr int16_t kLineErrorsRow = 6;  // the receive errors counted on the line
inline constexpr int16_t kCountersRow = 7;    // received bytes, runtime minutes, status
inline constexpr int16_t kCountersRuleRow = 8;
inline constexpr int16_t kReceiveFirstRow = 9;  // the receive window, to kReceiveLastRow
inline constexpr int16_t kReceiveLastRow = 22;
inline constexpr int16_t kKeysRuleRow = 23;
inline constexpr int16_t kKeysRow = 24;  // what the keys do
inline constexpr int16_t kMessageRow = 25;

// Columns of the counters row: its labels start at column 1, each value after its label.
inline constexpr int16_t kReceivedCountColumn = 10;
inline constexpr int16_t kRuntimeMinutesColumn = 44;
// The cells up to the next label, which a value clears of older digits.
inline constexpr int kReceivedCountWidth = 17;
inline constexpr int kRuntimeMinutesWidth = 6;
inline constexpr int16_t kStatusColumn = 58;
inline constexpr int kStatusWidth = 12;
inline constexpr int kMessageWidth = 51;  // what a message may cover of its row

// Colours: palette numbers 0-15, and attributes (background in the high nibble).
inline constexpr uint8_t kScreenBackground = 1;  // blue
inline constexpr uint8_t kNormalText = 15;       // bright white
inline constexpr uint8_t kReceivedText = 14;     // yellow
inline constexpr uint8_t kStatusText = 12;       // light red
inline constexpr uint8_t kMessageBackground = 1;
inline constexpr uint8_t kMessageText = 11;        // light cyan
inline constexpr uint8_t kFieldAttribute = 0x0F;   // bright white on black
inline constexpr uint8_t kInfoAttribute = 0x1B;    // light cyan on blue
inline constexpr uint8_t kPromptAttribute = 0x1E;  // yellow on blue
inline constexpr uint8_t kAlertAttribute = 0x1C;   // light red on blue: the line's troubles

void blank_line();      // 80 blanks at the text position, in the colours in force
void draw_rule_line();  // 80 double rule characters (0xCD) and a line feed
// The text in the attribute's colours; the colours in force are restored afterwards and the
// text position is left right after the text.
void print_in_colour(const char* text, uint8_t attribute);
// The counters row from kStatusColumn, kStatusWidth wide: "D " while the display is on,
// "S " while storing, "R" once a session has started, without gaps, in light red.
void draw_status_field(bool display_on, bool store_on, bool session_started);
// Beeps; with a text, shows it on the message row and waits for a key, which it leaves
// unread.
void show_message(const char* text = nullptr);
// Beeps and shows the text (its first 51 characters) on row 25 without waiting: for news
// that must not hold up monitoring. It stays until the next message.
void show_notice(const char* text);

}  // namespace quern
