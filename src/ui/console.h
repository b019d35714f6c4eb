#pragma once

#include <cstdint>
#include <string>

#include "base/waiter.h"
#include "ui/clock.h"
#include "ui/screen_geometry.h"

// The program-wide text console: a colour text screen (the fixed 80x25 one, or the whole
// terminal), the keyboard and the clock. Drawing operations only change the screen model; it
// reaches the terminal as frames, before every wait and while input streams
// (refresh_screen_if_due).
namespace quern {

class CellGrid;
class Terminal;
class TextScreen;

void set_text_position(int16_t row, int16_t column);  // clamped to the screen
void get_text_position(int16_t& row, int16_t& column);
void output_text(const char* text);       // zero-terminated bytes
void output_character(char32_t c);        // one character, as a byte of a text is drawn
uint8_t set_text_colour(uint8_t colour);  // 0-15; gives the previous one
uint8_t get_text_colour();
uint8_t set_background_colour(uint8_t colour);  // 0-7, higher values modulo 8
uint8_t get_background_colour();
// Both colours in force, to be put back with set_colours after drawing in others.
struct Colours {
  uint8_t background;
  uint8_t text;
};
Colours get_colours();
void set_colours(Colours colours);
void clear_screen();
int16_t show_cursor(int16_t on);  // gives the previous state
int16_t key_waiting();            // consumes nothing
uint8_t read_key();               // waits; extended keys as 0/0xE0, scan code
// The character that the key read_key gave last was typed as, when the terminal sent it in
// UTF-8; 0 for any other key.
char32_t typed_character();
void beep();
void get_time(TimeOfDay& time);
// Read afresh on every call, to the millisecond: for time stamps.
void get_precise_time(PreciseTime& time);

// Switches the terminal to raw input and installs the signal handling. Until the first
// clear_screen nothing is drawn, so messages on standard output stay as they are. The mode
// says whether the screen is the fixed one or takes the whole terminal.
void console_start(ScreenMode mode = ScreenMode::kFixed);
// The same for a run without a terminal: the console draws into its screen model only, reads
// no key and leaves standard input alone, and still turns signals into the program's
// ordinary events.
void console_start_without_terminal();
// Presents the last frame (the colours reset, the cursor shown) and restores the terminal's
// modes. Standard output may be used again afterwards.
void console_finish();

// Presents the screen, then sleeps in the program's waiter (base/waiter.h) until a key, a
// signal, anything else registered there (a descriptor, a deadline) or limit_ms (-1: none).
// The waiter says afterwards which of its registrations are ready. Once a termination
// signal has arrived it returns at once.
void wait_for_input(int limit_ms = -1);
// The same for a loop that reads what streams in as soon as it comes: the screen is presented
// only when the last frame is older than the frame interval, and the wait ends when it is
// due, so that the bytes of many short waits share a frame that follows them within the
// interval.
void wait_for_input_while_streaming();
// The same for a loop whose one line can wait for its bytes in its own read
// (serial_sleep_in_read): sleep(ready_to_sleep) is that read, made once the screen is
// presented where only signals need to end it (a keyboard that announces its input by one, no
// output held back, nothing else watched); true when it brought bytes. Otherwise, or when it
// woke without bytes, a wait as wait_for_input's.
using SleepingRead = bool (*)(bool (*ready_to_sleep)());
bool wait_for_input_in_read(WaitHandle line, SleepingRead sleep);
// Presents the screen when the last frame is older than the frame interval.
void refresh_screen_if_due();
// The termination signal received (SIGTERM, SIGHUP, SIGINT, SIGQUIT), or 0. Once one has
// arrived, key_waiting reports a key and read_key gives ESC (27), so every wait for a key
// ends and the program winds down through its own exits.
int termination_signal();

// Where the screen's rows stand now. It follows the terminal's size: each change is counted,
// so that whoever lays something out by it can tell when to lay it out again.
const ScreenGeometry& screen_geometry();
uint32_t screen_geometry_changes();
// Called whenever the screen model has taken a new size, before it is presented: the layout
// draws what spans the screen again (its rules, the bottom rows).
void set_resize_hook(void (*hook)());
// The receive window's rows show the grid's rows from row 9 on, at the window's left, as far
// as the window goes: copied onto the screen model as they change, before each frame. With
// nullptr the window's rows keep what they show.
void show_window(CellGrid* grid);
// Copies what changed in the window's grid onto the screen model now (frames do it anyway).
void compose_window();
// What the layout draws again whenever the screen takes a new size: the key line, and the
// notice that stands on the message row (empty when none does). Kept with the screen, so
// that both are forgotten with it.
struct LayoutTexts {
  std::string key_line;
  std::string more_keys;  // said after the key line where the row has room for them
  std::string notice;
};
LayoutTexts& layout_texts();

// Seams: the screen model, and the terminal and clock the console uses.
TextScreen& console_screen();
void install_terminal(Terminal& terminal);
void install_clock(Clock& clock);
// For tests only: forgets everything (screen, keys, frames, a recorded signal) and goes
// back to the system terminal and clock, as if the program had just begun. The terminal's
// modes are not touched.
void console_reset_for_tests();

}  // namespace quern
