#include "ui/console.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/monotonic_clock.h"
#include "base/never_destroyed.h"
#include "base/signals.h"
#include "base/waiter.h"
#include "ui/cell_grid.h"
#include "ui/frame_renderer.h"
#include "ui/key_codes.h"
#include "ui/key_decoder.h"
#include "ui/size_notice.h"
#include "ui/terminal.h"
#include "ui/text_screen.h"

namespace quern {

namespace {

// Frames go out at most this often while input streams; a partial key sequence becomes
// its bytes' keys after the quiet time (a lone ESC is ESC).
constexpr int64_t kFrameIntervalMs = 10;
constexpr int64_t kQuietTimeMs = 10;
constexpr std::size_t kKeyReadSize = 64;
constexpr std::size_t kFrameCapacity = 64 * 1024;
// While bytes stream, the monitoring loop asks for the time, for keys and for a due frame
// on every pass, a pass for every 100 bytes at most. The clocks behind those answers are
// read only on every kCallsPerClockReading-th call, and afresh after every wait, so that an
// answer is never staler than the few tens of microseconds that many passes take.
constexpr int kCallsPerClockReading = 64;

struct Console {
  Console() { frame.reserve(kFrameCapacity); }

  TextScreen screen;
  // What is presented while the terminal is too small: the screen with a notice over row 1.
  // Made only then, so that a monitor in a terminal large enough never holds a second copy.
  std::optional<TextScreen> noticed;
  ScreenMode mode = ScreenMode::kFixed;
  ScreenGeometry geometry;
  uint32_t geometry_changes = 0;
  TerminalSize size{0, 0};
  void (*resize_hook)() = nullptr;
  // Whether the frames go to the terminal's alternate screen (the whole terminal's mode), and
  // whether it has been entered.
  bool alternate = false;
  bool alternate_entered = false;
  LayoutTexts layout;
  // The grid the window shows, and whether all of its rows are to be copied next time.
  CellGrid* window = nullptr;
  bool window_whole = true;
  FrameRenderer renderer;
  Terminal* terminal = nullptr;  // null: the system terminal
  Clock* clock = nullptr;        // null: the system clock
  bool started = false;
  // Set by the first clear_screen: until then the terminal shows the program's messages
  // on standard output, and no frame may touch it.
  bool presenting = false;
  bool bell = false;
  int utf8 = -1;  // -1: not asked yet
  // Whether the keyboard may hold bytes not yet read: after a wait that found it ready, or
  // a read that filled the buffer. Otherwise it is read again only after kFrameIntervalMs,
  // so that a pass that finds no key costs no system call.
  bool keyboard_may_have_bytes = true;
  int64_t keyboard_checked_ms = 0;
  int64_t last_key_byte_ms = 0;
  int64_t last_frame_ms = 0;
  std::string frame;
  // What the terminal has not taken yet of the last frame. While it lags, no new frame is
  // made: the screen's changes gather in the model, and once the rest has gone out one frame
  // brings the terminal to the screen as it is then.
  std::string unsent;
  // Calls left before the clocks are read again; 0 after a wait.
  int time_calls_left = 0;
  TimeOfDay time{};
  int keyboard_calls_left = 0;
  int frame_calls_left = 0;
  // The console's registrations with the program's waiter, made at its first wait: the
  // keyboard with the key quiet time as its deadline, and the signal pipe.
  WaitHandle keyboard_wait = -1;
  WaitHandle signal_wait = -1;
  // The terminal's output, watched for room while a frame waits to go out.
  WaitHandle output_wait = -1;
  // The frame a wait while bytes stream has put off, due at the end of the frame interval.
  WaitHandle frame_wait = -1;
  // Last, apart from what a frame reads: its queue and sequence buffers take over 1 KiB.
  KeyDecoder keys;
};

// Counts a call down; true when this call is to read its clock.
bool clock_reading_due(int& calls_left) {
  if (calls_left > 0) {
    --calls_left;
    return false;
  }
  calls_left = kCallsPerClockReading - 1;
  return true;
}

// Never destroyed, so that the exit handler finds it whatever the order of destruction. A
// plain global rather than a function's static: it is asked for several times on every
// pass of the monitoring loop, and a static's guard would be tested each time.
NeverDestroyed<Console> the_console;

Console& console() { return the_console.get(); }

Terminal& terminal_of(Console& c) {
  return c.terminal != nullptr ? *c.terminal : system_terminal();
}

// Sends what the terminal takes of bytes without waiting and keeps the rest; false when the
// terminal did not take all. After a failed write nobody knows what the terminal shows: the
// next frame is whole.
bool send_waitless(Console& c, Terminal& terminal, std::string_view bytes) {
  const long written = terminal.write_some(bytes);
  if (written < 0) {
    c.renderer.invalidate();
    c.unsent.clear();
    return true;
  }
  c.unsent.assign(bytes.substr(static_cast<std::size_t>(written)));
  return c.unsent.empty();
}

// Takes the terminal's size, and the screen's geometry from it. A new shape of the screen
// resizes the model, and the layout draws what spans it again.
void follow_terminal_size(Console& c) {
  c.size = terminal_of(c).size();
  const ScreenGeometry geometry = make_geometry(c.size, c.mode);
  if (geometry == c.geometry) return;
  const bool reshaped = geometry.rows != c.geometry.rows || geometry.columns != c.geometry.columns;
  c.geometry = geometry;
  ++c.geometry_changes;
  if (!reshaped) return;
  c.screen.resize(geometry.rows, geometry.columns);
  c.window_whole = true;
  if (c.resize_hook != nullptr) c.resize_hook();
}

void compose(Console& c) {
  if (c.window == nullptr) return;
  CellGrid& grid = *c.window;
  RowSet rows = grid.take_changed();
  if (c.window_whole) rows.add_all();
  c.window_whole = false;
  const int shown = std::min<int>(grid.rows(), c.geometry.window_rows());
  for (int r = rows.next(0); r < shown; r = rows.next(r + 1)) {
    c.screen.put_cells(static_cast<int16_t>(ScreenGeometry::kWindowFirstRow + r), 1, grid.row(r),
                       static_cast<std::size_t>(grid.columns()));
  }
}

// Brings the terminal to the screen model, never waiting for it. With release (at the end,
// when everything must reach the terminal), it waits, and the frame also gives the terminal
// back its own colours and cursor.
void present(Console& c, bool release = false) {
  Terminal& terminal = terminal_of(c);
  if (terminal.take_continued()) {
    c.renderer.invalidate();
    // A stop has left the alternate screen for the shell.
    c.alternate_entered = false;
  }
  // A whole-terminal run that ends before its first frame leaves the shell's screen as it is.
  if (!c.presenting || (release && c.alternate && !c.alternate_entered)) return;
  if (!c.unsent.empty()) {
    if (release) {
      if (!terminal.write_all(c.unsent)) c.renderer.invalidate();
      c.unsent.clear();
    } else if (!send_waitless(c, terminal, c.unsent)) {
      c.last_frame_ms = monotonic_ms();
      return;
    }
  }
  if (c.utf8 < 0) c.utf8 = terminal.utf8() ? 1 : 0;
  c.frame.clear();
  follow_terminal_size(c);
  compose(c);
  const TerminalSize size = c.size;
  const TextScreen* shown = &c.screen;
  RowSet changed_rows = c.screen.take_changed_rows();
  // The last frame leaves the terminal cleared for the final message, notice or not.
  if (c.geometry.too_small && !release) {
    c.noticed = c.screen;
    draw_size_notice(*c.noticed, size);
    shown = &*c.noticed;
    changed_rows.add(0);
  }
  if (c.alternate && !c.alternate_entered && !release) {
    // The shell's screen stays as it was, to come back when the program ends.
    c.frame += "\033[?1049h";
    c.renderer.invalidate();
    c.alternate_entered = true;
    terminal.note_alternate_screen(true);
  }
  c.renderer.render(*shown, size, c.utf8 == 1, c.bell, c.frame, changed_rows);
  if (release) {
    c.renderer.release(c.frame);
    if (c.alternate_entered) {
      c.frame += "\033[?1049l";
      c.alternate_entered = false;
      terminal.note_alternate_screen(false);
    }
  }
  c.bell = false;
  if (!c.frame.empty()) {
    if (release) {
      if (!terminal.write_all(c.frame)) c.renderer.invalidate();
    } else {
      send_waitless(c, terminal, c.frame);
    }
  }
  c.last_frame_ms = monotonic_ms();
}

void read_keyboard(Console& c, int64_t now) {
  uint8_t bytes[kKeyReadSize];
  const std::size_t count = terminal_of(c).read_available(bytes, sizeof bytes);
  c.keyboard_checked_ms = now;
  c.keyboard_may_have_bytes = count == sizeof bytes;
  if (count > 0) {
    c.keys.feed(bytes, count);
    c.last_key_byte_ms = now;
  }
}

void finish_at_exit() {
  if (console().started) console_finish();
}

}  // namespace

void set_text_position(int16_t row, int16_t column) { console().screen.set_position(row, column); }

void get_text_position(int16_t& row, int16_t& column) {
  console().screen.get_position(row, column);
}

void output_text(const char* text) { console().screen.output_text(text); }

void output_character(char32_t c) { console().screen.output_character(c); }

uint8_t set_text_colour(uint8_t colour) { return console().screen.set_text_colour(colour); }

uint8_t get_text_colour() { return console().screen.text_colour(); }

uint8_t set_background_colour(uint8_t colour) {
  return console().screen.set_background_colour(colour);
}

uint8_t get_background_colour() { return console().screen.background_colour(); }

Colours get_colours() { return Colours{get_background_colour(), get_text_colour()}; }

void set_colours(Colours colours) {
  set_background_colour(colours.background);
  set_text_colour(colours.text);
}

void clear_screen() {
  Console& c = console();
  c.screen.clear();
  c.presenting = true;
}

int16_t show_cursor(int16_t on) { return console().screen.show_cursor(on); }

namespace {

// The part of key_waiting that looks at the clock and the keyboard, kept out of line so
// that the check made on every pass of the monitoring loop stays small enough to be inlined.
[[gnu::noinline]] int16_t look_for_keys(Console& c) {
  const int64_t now = monotonic_ms();
  if (c.keyboard_may_have_bytes || now - c.keyboard_checked_ms >= kFrameIntervalMs) {
    read_keyboard(c, now);
  }
  if (!c.keys.key_ready() && c.keys.holds_partial() && now - c.last_key_byte_ms >= kQuietTimeMs) {
    c.keys.expire();
  }
  return c.keys.key_ready() ? 1 : 0;
}

}  // namespace

int16_t key_waiting() {
  Console& c = console();
  if (recorded_termination_signal() != 0 || c.keys.key_ready()) return 1;
  if (!c.keyboard_may_have_bytes && !c.keys.holds_partial() &&
      !clock_reading_due(c.keyboard_calls_left)) {
    return 0;
  }
  return look_for_keys(c);
}

uint8_t read_key() {
  Console& c = console();
  for (;;) {
    const bool waiting = key_waiting() != 0;
    if (recorded_termination_signal() != 0) return kKeyEscape;
    if (waiting) return c.keys.next_key();
    wait_for_input();
  }
}

char32_t typed_character() { return console().keys.last_character(); }

void beep() { console().bell = true; }

namespace {

[[gnu::noinline]] void read_clock(Console& c) {
  c.time = (c.clock != nullptr ? *c.clock : system_clock()).now();
}

}  // namespace

void get_time(TimeOfDay& time) {
  Console& c = console();
  if (clock_reading_due(c.time_calls_left)) read_clock(c);
  time = c.time;
}

void get_precise_time(PreciseTime& time) {
  Console& c = console();
  time = (c.clock != nullptr ? *c.clock : system_clock()).precise_now();
}

void console_start(ScreenMode mode) {
  Console& c = console();
  if (c.started) return;
  Terminal& terminal = terminal_of(c);
  terminal.start();
  c.mode = mode;
  c.alternate = mode == ScreenMode::kWholeTerminal;
  follow_terminal_size(c);
  if (const uint8_t erase = terminal.erase_character(); erase != 0) c.keys.set_erase(erase);
  c.started = true;
  static const bool registered = std::atexit(finish_at_exit) == 0;
  static_cast<void>(registered);
}

void console_start_without_terminal() {
  static const std::unique_ptr<Terminal> no_terminal = make_terminal(-1, -1);
  install_terminal(*no_terminal);
  console_start();
}

void console_finish() {
  Console& c = console();
  if (c.presenting) {
    present(c, true);
    // Standard output is the program's again; should the console present once more, it
    // cannot know what is on the terminal.
    c.presenting = false;
    c.renderer.invalidate();
  }
  if (c.started) {
    terminal_of(c).restore();
    c.started = false;
  }
}

namespace {

// What the console waits for: the keys (and the quiet time of a partial key), the signals,
// and room for output held back.
void watch_console(Console& c) {
  Waiter& waiter = program_waiter();
  if (c.keyboard_wait < 0) c.keyboard_wait = waiter.add();
  if (c.signal_wait < 0) c.signal_wait = waiter.add();
  if (c.output_wait < 0) c.output_wait = waiter.add();
  Terminal& terminal = terminal_of(c);
  const int keyboard = terminal.input_descriptor();
  waiter.watch(c.keyboard_wait, keyboard);
  waiter.announce_by_signal(c.keyboard_wait, keyboard >= 0 && terminal.signals_input(kWakeSignal));
  waiter.watch(c.signal_wait, signal_descriptor());
  waiter.announce_by_signal(c.signal_wait, true);
  waiter.watch(c.output_wait, c.unsent.empty() ? -1 : terminal.output_descriptor(), POLLOUT);
  if (c.keys.holds_partial()) {
    // Wake when the quiet time is over, to let the held bytes become keys.
    const int64_t left = kQuietTimeMs - (monotonic_ms() - c.last_key_byte_ms) + 1;
    waiter.set_deadline_in(c.keyboard_wait, std::max<int64_t>(left, 1));
  } else {
    waiter.clear_deadline(c.keyboard_wait);
  }
}

Waiter::PollFunction terminal_poll(Console& c) {
  return [&terminal = terminal_of(c)](pollfd* fds, nfds_t count, int timeout_ms) {
    return terminal.poll(fds, count, timeout_ms);
  };
}

// After any wait: the clocks are read afresh, and what the wait found is taken up.
void follow_wait(Console& c) {
  Waiter& waiter = program_waiter();
  if (waiter.ready(c.signal_wait)) drain_signal_descriptor();
  // A new size (SIGWINCH woke the wait) is taken at once, so that what lays itself out by
  // the screen's geometry sees it before the next frame.
  if (c.started) follow_terminal_size(c);
  c.time_calls_left = 0;
  c.keyboard_calls_left = 0;
  c.frame_calls_left = 0;
  // Room again after a lag: the terminal gets the rest and then the screen as it is now.
  if (waiter.ready(c.output_wait)) present(c);
  if ((waiter.revents(c.keyboard_wait) & POLLIN) != 0) {
    c.keyboard_may_have_bytes = true;
  } else {
    c.keyboard_may_have_bytes = false;
    c.keyboard_checked_ms = monotonic_ms();
  }
  if (c.frame_wait >= 0) {
    if (waiter.ready(c.frame_wait)) present(c);
    waiter.clear_deadline(c.frame_wait);
  }
}

// With frame_when_due, the frame waits for the end of the frame interval, and the wait ends
// then at the latest.
void wait_in(Console& c, int limit_ms, bool frame_when_due) {
  Waiter& waiter = program_waiter();
  const int64_t frame_age = monotonic_ms() - c.last_frame_ms;
  if (frame_when_due && c.presenting && frame_age < kFrameIntervalMs) {
    if (c.frame_wait < 0) c.frame_wait = waiter.add();
    waiter.set_deadline_in(c.frame_wait, kFrameIntervalMs - frame_age);
  } else {
    present(c);
  }
  if (recorded_termination_signal() != 0) return;
  watch_console(c);
  waiter.wait(limit_ms, terminal_poll(c));
  follow_wait(c);
}

// The registration whose read sleeps, for the last look before it does, and whether that
// look found something else ready (which the waiter then holds, as after any wait).
WaitHandle g_sleeper = -1;
bool g_found_before_sleep = false;

bool ready_to_sleep() {
  Console& c = console();
  g_found_before_sleep = !program_waiter().may_sleep_in_read(g_sleeper, terminal_poll(c));
  return !g_found_before_sleep;
}

}  // namespace

bool wait_for_input_in_read(WaitHandle line, SleepingRead sleep) {
  Console& c = console();
  present(c);
  if (recorded_termination_signal() != 0) return false;
  watch_console(c);
  Waiter& waiter = program_waiter();
  if (!c.started || !wake_signal_handled() || !waiter.can_sleep_in_read(line)) {
    waiter.wait(-1, terminal_poll(c));
    follow_wait(c);
    return false;
  }
  g_sleeper = line;
  g_found_before_sleep = false;
  if (sleep(ready_to_sleep)) {
    // A key would have ended the sleep: the keyboard was as good as looked at.
    c.time_calls_left = 0;
    c.frame_calls_left = 0;
    c.keyboard_may_have_bytes = false;
    c.keyboard_checked_ms = monotonic_ms();
    return true;
  }
  // Woken for something else: a wait finds it, unless the look before the sleep did.
  if (!g_found_before_sleep) waiter.wait(0, terminal_poll(c));
  follow_wait(c);
  return false;
}

void wait_for_input(int limit_ms) { wait_in(console(), limit_ms, false); }

void wait_for_input_while_streaming() { wait_in(console(), -1, true); }

namespace {

[[gnu::noinline]] void present_if_old(Console& c) {
  if (monotonic_ms() - c.last_frame_ms >= kFrameIntervalMs) present(c);
}

}  // namespace

void refresh_screen_if_due() {
  Console& c = console();
  if (c.presenting && clock_reading_due(c.frame_calls_left)) present_if_old(c);
}

int termination_signal() { return recorded_termination_signal(); }

const ScreenGeometry& screen_geometry() { return console().geometry; }

uint32_t screen_geometry_changes() { return console().geometry_changes; }

void set_resize_hook(void (*hook)()) { console().resize_hook = hook; }

void show_window(CellGrid* grid) {
  Console& c = console();
  if (grid == c.window) return;
  c.window = grid;
  c.window_whole = true;
}

void compose_window() { compose(console()); }

LayoutTexts& layout_texts() { return console().layout; }

TextScreen& console_screen() { return console().screen; }

void install_terminal(Terminal& terminal) {
  Console& c = console();
  c.terminal = &terminal;
  c.renderer.invalidate();
  c.utf8 = -1;
  c.keyboard_may_have_bytes = true;
}

void install_clock(Clock& clock) { console().clock = &clock; }

void console_reset_for_tests() {
  console() = Console{};
  program_waiter().forget_all();
  record_termination_signal(0);
}

}  // namespace quern
