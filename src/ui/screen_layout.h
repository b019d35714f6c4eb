#pragma once

#include <cstdint>

#include "ui/screen_geometry.h"

// The screen's layout: where everything on it stands, its drawing operations, the status
// field and the message line. The header (rows 1-8) is the same on every screen; the window
// and the rows below it follow the screen's geometry (screen_geometry()). Rows and columns
// count from 1.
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
inline constexpr int16_t kReceiveFirstRow = ScreenGeometry::kWindowFirstRow;  // the window

// Columns of the counters row: its labels start at column 1, each value after its label.
inline constexpr int16_t kReceivedCountColumn = 10;
inline constexpr int16_t kRuntimeMinutesColumn = 44;
// The cells up to the next label, which a value clears of older digits.
inline constexpr int kReceivedCountWidth = 17;
inline constexpr int kRuntimeMinutesWidth = 6;
inline constexpr int16_t kStatusColumn = 58;
inline constexpr int kStatusWidth = 12;
inline constexpr int kMessageWidth = 51;  // what a message may cover of row 25 on 80 columns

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

void blank_line();      // a row's width of blanks at the text position, in the colours in force
void draw_rule_line();  // a row's width of double rule characters (0xCD) and a line feed
// The text in the attribute's colours; the colours in force are restored afterwards and the
// text position is left right after the text.
void print_in_colour(const char* text, uint8_t attribute);
// The counters row from kStatusColumn, kStatusWidth wide: "D " while the display is on,
// "S " while storing, "R" once a session has started, without gaps, in light red.
void draw_status_field(bool display_on, bool store_on, bool session_started);
// What the keys do, for the keys row, drawn by draw_frame_rows: the text, and more keys said
// after it on a row wide enough for both.
void set_key_line(const char* text, const char* more = "");
// The rows that span the screen: the rules below the banner, below the counters and above
// the keys row, and the keys row (or the notice that stands over it). Drawn again by
// itself whenever the screen takes a new size.
void draw_frame_rows();
// Beeps; with a text, shows it on the message row and waits for a key, which it leaves
// unread. Where the message row is the keys row, the key line comes back afterwards.
void show_message(const char* text = nullptr);
// Beeps (unless told not to) and shows the text (as much as the message row takes) on the
// message row without waiting: for news that must not hold up monitoring. It stays until the
// next message or clear_notice.
void show_notice(const char* text, bool bell = true);
void clear_notice();

}  // namespace quern
