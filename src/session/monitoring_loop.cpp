#include "session/monitoring_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal_text.h"
#include "base/monotonic_clock.h"
#include "base/signals.h"
#include "base/waiter.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/capture_writer.h"
#include "session/counters.h"
#include "session/pattern_watch.h"
#include "session/reading_order.h"
#include "session/run_limits.h"
#include "session/run_report.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/hex_view.h"
#include "ui/history_panel.h"
#include "ui/interleaved_view.h"
#include "ui/key_codes.h"
#include "ui/screen_layout.h"
#include "ui/window_view.h"

namespace quern {
namespace {

constexpr int kLineSize = 100;  // every formatted number and row fits
// The received count is shown at every multiple of this, and the stored count marked in the
// file at every multiple of kMarkedCountStep.
constexpr int64_t kShownCountStep = 100;
constexpr int64_t kMarkedCountStep = 10000;
// The events of a read that change the line's error counts.
constexpr uint16_t kLineErrorEvents =
    kEventParity | kEventFraming | kEventBreak | kEventOverrun | kEventRxLost;
// While bytes stream, the line is read at most this often. What the kernel holds meanwhile
// stays small (under 8 KiB at 921600 baud), and a steady stream costs some twelve passes a
// second whatever its rate: each pass pays a wake-up, a read, a capture write and a frame,
// which on a host that monitors hundreds of lines weigh more than the bytes themselves (at
// 256 lines of 115200 baud, reading every 50 ms took half as much processor time again).
// Twelve frames a second still show the text as it streams.
constexpr int kStreamingReadIntervalMs = 80;
// More than this in one such interval (330 KB/s), and the line runs faster than any serial
// line (a pty fed as fast as it takes): it is read as fast as it gives, without pauses.
constexpr int64_t kFastLineBytes = 330'000 * kStreamingReadIntervalMs / 1000;
// Bytes that come within this long of the bytes before them are a stream, whose reads the
// pause above gathers. Bytes that come alone, longer after the last ones (a board's line every
// few hundred milliseconds), are not: a pause after them would only end in a wake-up that
// finds nothing, doubling what each of them costs.
constexpr int64_t kStreamGapMs = 2 * kStreamingReadIntervalMs;

// How many bytes one pass may take: those up to the next count to show, the next count to
// mark and the maximum to store, so that each of them falls on a pass's last byte. A pass
// then does for its bytes all that a pass for each of them would.
int16_t bytes_for_this_pass(int64_t received_count, int64_t stored_count, int64_t max_chars,
                            bool storing) {
  int64_t room = counts_to_next_multiple(received_count, kShownCountStep);
  if (storing) {
    room = std::min(room, counts_to_next_multiple(stored_count, kMarkedCountStep));
    room = std::min(room, counts_to_reach(stored_count, max_chars));
  }
  // Never more than a pass's buffer holds, which the next count to show bounds already.
  return static_cast<int16_t>(std::min(room, kShownCountStep));
}

// One of the lines the loop reads: a run's only one, or one of several.
struct LoopLine {
  int16_t port = 0;
  std::string name = {};  // empty for the one line of a run
  // Its registration with the program's waiter: its descriptor, and its retry while lost.
  WaitHandle wait = -1;
  // The line's losses and returns as last seen, whether it is lost now, and since when.
  uint32_t losses_seen = 0;
  uint32_t returns_seen = 0;
  bool lost = false;
  TimeOfDay lost_since{};
  uint64_t received = 0;  // its own bytes: the hex view's offsets of several lines
  // Not there at the start (--wait), and not come yet.
  bool awaited = false;
};

std::vector<std::string> names_of(const std::vector<MonitoredLine>& lines) {
  std::vector<std::string> names;
  names.reserve(lines.size());
  for (const MonitoredLine& line : lines) names.push_back(line.name);
  return names;
}

std::unique_ptr<InterleavedView> view_of_several_lines(const MonitoringViews& views) {
  if (views.lines.size() < 2) return nullptr;
  return std::make_unique<InterleavedView>(
      line_labels(names_of(views.lines)),
      InterleavedOptions{views.map.cr_as_newline, views.map.ignore_cr});
}

// What the text view does with a line's carriage returns.
TextViewOptions text_view_options(const TextMapping& map) {
  TextViewOptions options;
  if (map.cr_as_newline) options.cr = LineEnd::kNewLine;
  if (map.ignore_cr) options.cr = LineEnd::kIgnore;
  return options;
}

// Everything one run of the loop keeps from pass to pass.
struct LoopState {
  explicit LoopState(const MonitoringViews& views)
      : interleaved_view(view_of_several_lines(views)),
        several(interleaved_view != nullptr),
        text_window(!several && views.text
                        ? std::optional<TextWindow>(std::in_place, screen_geometry().window_rows(),
                                                    screen_geometry().columns,
                                                    text_view_options(views.map))
                        : std::nullopt),
        hex_view(views.hex ? std::optional<HexView>(std::in_place, screen_geometry().window_rows())
                           : std::nullopt),
        cells(several || views.text ? nullptr : &cell_view()),
        text_view(several ? interleaved_view.get()
                  : cells ? cells
                          : static_cast<WindowView*>(&*text_window)),
        view(views.hex ? &*hex_view : text_view),
        screen(views.screen),
        panel(views.screen ? views.history_rows : 0),
        writer({views.capture_format, views.stamped_lines, views.gap_ms,
                several ? names_of(views.lines) : std::vector<std::string>()}),
        order(std::max<std::size_t>(views.lines.size(), 1)) {}

  // Only the views that the run can show are made, each keeping a grid of the window's size;
  // those of one line in the loop's own state, beside what a pass reads of it.

  // The text view of several lines, which tells them apart.
  const std::unique_ptr<InterleavedView> interleaved_view;
  const bool several;
  // The text view of one line.
  std::optional<TextWindow> text_window;
  // Where the hex key may show it.
  std::optional<HexView> hex_view;
  // The cell view, where it is the run's text view.
  WindowView* const cells;
  WindowView* const text_view;
  WindowView* view;  // the one showing the bytes
  const bool screen;
  // The history of every view, and looking back through it; its refresh while the user
  // looks back, at most a few times a second.
  HistoryPanel panel;
  WaitHandle browse_wait = -1;
  bool browse_refresh_set = false;
  int64_t received_at_refresh = 0;
  uint32_t geometry_seen = 0;  // the screen's geometry changes that the views have followed
  CaptureWriter writer;
  int64_t max_chars = 0;
  bool end_at_maximum = false;
  // The lines, read in the reading order; the latest pass's bytes came from source.
  std::vector<LoopLine> lines;
  ReadingOrder order;
  int source = 0;
  RunEnds ends;
  LoopEnd end = LoopEnd::kQuit;
  int64_t received_count = 0;
  int64_t stored_count = 0;
  int64_t stored_at_sync = 0;  // the stored count at the latest sync of the file
  int64_t runtime_minutes = 0;
  TimeOfDay time{};
  int16_t last_minute = 0;
  bool quit_requested = false;
  // The bytes the latest pass took.
  uint8_t bytes[kShownCountStep] = {};
  int16_t count = 0;
  // The loop's registration with the program's waiter for the minute change (each line has
  // its own), and whether its deadline is set for the minute under way.
  WaitHandle minute_wait = -1;
  bool minute_deadline_set = false;
  bool capture_failure_shown = false;
  // The received count at the latest wait, and when the latest wait came that found it grown.
  int64_t received_at_wait = 0;
  int64_t bytes_waited_ms = INT64_MIN / 2;
  // The count and the time at the start of the latest streaming interval, and whether the
  // line gave more than kFastLineBytes in the one before.
  int64_t received_at_interval = 0;
  int64_t interval_started_ms = 0;
  bool fast_line = false;
};

// The first reason to end is the one the run ends with.
void end_loop(LoopState& s, LoopEnd why) {
  if (!s.quit_requested) s.end = why;
  s.quit_requested = true;
}

void redraw_status() {
  draw_status_field(session_flags.display_on != 0, session_flags.store_on != 0,
                    session_flags.session_started != 0);
}

// Padded with blanks to the width of its field, so that a shorter number than the one shown
// before leaves none of the old digits behind it.
void show_count(int16_t column, int width, int64_t value) {
  char line[kLineSize];
  const std::size_t digits = write_decimal(static_cast<uint64_t>(value), line);
  const std::size_t shown = std::max(digits, static_cast<std::size_t>(width));
  std::memset(line + digits, ' ', shown - digits);
  line[shown] = '\0';
  set_text_position(kCountersRow, column);
  output_text(line);
}

// Milliseconds until just after the clock's next minute change. The margin covers a coarse
// clock that lags the timer by a few milliseconds, so the wake-up finds the new minute.
int milliseconds_to_next_minute(const TimeOfDay& time) {
  constexpr int kMargin = 20;
  int elapsed = time.second * 1000 + time.hundredths * 10;
  int remaining = 60 * 1000 - elapsed;
  return (remaining > 0 ? remaining : 0) + kMargin;
}

// What time brings: markers in the file that have waited long enough for a line's end, and at
// a new minute of the clock a time marker and one more runtime minute.
void follow_clock(LoopState& s) {
  s.writer.follow_silence();
  get_time(s.time);
  if (s.time.minute == s.last_minute) return;
  s.last_minute = s.time.minute;
  s.minute_deadline_set = false;
  s.writer.mark(CaptureEvent::kTime, s.time);
  // Once a minute what it stored is made durable: a power cut loses at most the last minute.
  // A minute that stored nothing has the storage flush nothing, so that an idle monitor
  // never wakes a disk: its marker goes with the next sync (or the file system's own
  // writing out, seconds later).
  if (s.stored_count != s.stored_at_sync) {
    capture_sync();
    s.stored_at_sync = s.stored_count;
  }
  ++s.runtime_minutes;
  show_count(kRuntimeMinutesColumn, kRuntimeMinutesWidth, s.runtime_minutes);
}

// Writes the text on its own row of the screen in the alert colours, or blanks the row.
void show_line_row(int16_t row, const char* text) {
  set_text_position(row, 1);
  blank_line();
  if (*text == '\0') return;
  const std::string shown(text, strnlen(text, static_cast<std::size_t>(screen_geometry().columns)));
  set_text_position(row, 1);
  print_in_colour(shown.c_str(), kAlertAttribute);
}

// Row 5: since when each line that is not there now is lost, or awaited from the start ("Line
// lost since 10:15:40", of several "B lost since 10:15:40"); blank while every line is there.
void show_line_states(const LoopState& s) {
  std::string text;
  for (const LoopLine& line : s.lines) {
    if (!line.lost) continue;
    const char* const what = line.awaited ? "Waiting for %s since" : "%s lost since";
    const char* const name = !line.name.empty() ? line.name.c_str()
                             : line.awaited     ? "the line"
                                                : "Line";
    char part[kLineSize];
    int length = std::snprintf(part, sizeof part, "%s", text.empty() ? "" : "  ");
    length +=
        std::snprintf(part + length, sizeof part - static_cast<std::size_t>(length), what, name);
    std::snprintf(part + length, sizeof part - static_cast<std::size_t>(length), " %02u:%02u:%02u",
                  unsigned{line.lost_since.hour}, unsigned{line.lost_since.minute},
                  unsigned{line.lost_since.second});
    text += part;
  }
  show_line_row(kLineStateRow, text.c_str());
}

// A line lost or back: a marker in the file while storing, and the line state row says since
// when it is lost. Bytes taken before the loss are stored before its marker, and those of
// the read that brought the line back after its own.
void follow_line(LoopState& s, int index) {
  LoopLine& line = s.lines[static_cast<std::size_t>(index)];
  SerialLineState state{};
  if (serial_line_state(line.port, state) != kSerialOk) return;
  bool changed = false;
  // In reports a line of several goes by its name.
  const std::string named = line.name.empty() ? "" : " " + line.name;
  // A line awaited from the start has no loss to mark: its first byte starts the session.
  if (line.awaited && state.present) {
    line.awaited = false;
    line.returns_seen = state.returns;
    changed = true;
    run_report("line%s there", named.c_str());
  }
  if (state.losses != line.losses_seen) {
    line.losses_seen = state.losses;
    line.lost_since = s.time;
    changed = true;
    if (session_flags.store_on) s.writer.mark(CaptureEvent::kLineLost, s.time, 0, index);
    run_report("line%s lost, waiting for it to come back", named.c_str());
  }
  if (state.returns != line.returns_seen) {
    line.returns_seen = state.returns;
    changed = true;
    if (session_flags.store_on) s.writer.mark(CaptureEvent::kLineBack, s.time, 0, index);
    run_report("line%s back", named.c_str());
  }
  line.lost = !state.present;
  if (changed) show_line_states(s);
}

void follow_lines(LoopState& s) {
  for (std::size_t i = 0; i < s.lines.size(); ++i) follow_line(s, static_cast<int>(i));
}

bool any_line_lost(const LoopState& s) {
  return std::any_of(s.lines.begin(), s.lines.end(),
                     [](const LoopLine& line) { return line.lost; });
}

// Of several lines, the errors of each that has any, by kind: "A: parity 2, overrun 1".
std::string errors_of_line(const LoopLine& line) {
  LineErrorCounts counts{};
  if (serial_error_counts(line.port, counts) != kSerialOk) return {};
  const std::pair<const char*, uint64_t> kinds[] = {
      {"parity", counts.parity},
      {"framing", counts.framing},
      {"break", counts.breaks},
      {"overrun", uint64_t{counts.overrun} + counts.dropped}};
  std::string text;
  for (const auto& [kind, count] : kinds) {
    if (count == 0) continue;
    text +=
        (text.empty() ? line.name + ": " : std::string(", ")) + kind + " " + std::to_string(count);
  }
  return text;
}

// Receive errors, counted since the line was opened, on their row from the first one on.
// The bytes they came with are stored and shown as received.
void show_line_errors(const LoopState& s) {
  if (s.several) {
    std::string text;
    for (const LoopLine& line : s.lines) {
      const std::string errors = errors_of_line(line);
      if (!errors.empty()) text += (text.empty() ? "Line errors: " : "  ") + errors;
    }
    if (!text.empty()) show_line_row(kLineErrorsRow, text.c_str());
    return;
  }
  LineErrorCounts counts{};
  if (serial_error_counts(s.lines.front().port, counts) != kSerialOk) return;
  // A lost line reports bytes lost as well, without any receive error.
  const uint64_t overrun = uint64_t{counts.overrun} + counts.dropped;
  if (counts.parity == 0 && counts.framing == 0 && counts.breaks == 0 && overrun == 0) return;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Line errors: parity %lu  framing %lu  break %lu  overrun %lu",
                static_cast<unsigned long>(counts.parity),
                static_cast<unsigned long>(counts.framing),
                static_cast<unsigned long>(counts.breaks), static_cast<unsigned long>(overrun));
  show_line_row(kLineErrorsRow, line);
}

// True when a line gave bytes for this pass: the line being read in this round, or the next
// one that has any. A pass takes bytes of one line only.
bool take_bytes(LoopState& s) {
  const int16_t room = bytes_for_this_pass(s.received_count, s.stored_count, s.max_chars,
                                           session_flags.store_on != 0);
  for (int line = s.order.current(); line >= 0; line = s.order.next()) {
    // After every read the block's rx_size holds the bytes still waiting and events the
    // events word, as the settings record defines them.
    if (serial_read_chars(s.lines[static_cast<std::size_t>(line)].port, s.bytes, room, s.count,
                          port_settings.rx_size, port_settings.events) == kSerialOk) {
      s.source = line;
      // A CR ends no line here: its LF follows at once.
      s.order.note_bytes(line, s.bytes[s.count - 1] == '\n');
      return true;
    }
  }
  return false;
}

// The first byte: the status field says so, the file gets the start marker, and the minute
// is counted from now.
void start_session(LoopState& s) {
  session_flags.session_started = 1;
  redraw_status();
  TimeOfDay start{};
  get_time(start);
  s.last_minute = start.minute;
  if (session_flags.store_on) s.writer.mark(CaptureEvent::kSessionStarted, start);
  set_text_position(kPromptRow, 1);
  blank_line();
}

// The first failed write of the capture is shown, once: the user learns that the file is
// missing data, and monitoring goes on. The driver reports the whole loss at the end. A
// capture whose reader has gone can take nothing more: the run ends.
void write_capture(LoopState& s, bool at_silence = false) {
  s.writer.flush(at_silence);
  if (capture_reader_gone()) end_loop(s, LoopEnd::kReaderGone);
  if (s.capture_failure_shown) return;
  const CaptureLoss loss = capture_loss();
  if (loss.error == 0) return;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Capture not stored: %s", std::strerror(loss.error));
  show_notice(line);
  s.capture_failure_shown = true;
}

void store_bytes(LoopState& s) {
  if (session_flags.store_on) {
    s.writer.put_bytes(s.bytes, static_cast<std::size_t>(s.count), s.source);
    s.stored_count += s.count;
  }
  // The bytes of one read of the line are in the file as soon as the last of them is taken,
  // before they are shown: a streaming line reaches the file read by read, a lone byte at
  // once.
  if (port_settings.rx_size == 0 && capture_pending()) write_capture(s);
}

// Switched off, the cell view takes no bytes; the other views pause: they take the bytes
// (and their history the rows) while the window keeps what it showed.
bool pauses(const LoopState& s) { return s.view != s.cells; }

void show_bytes(const LoopState& s) {
  if (s.screen && (session_flags.display_on || pauses(s))) {
    const auto count = static_cast<std::size_t>(s.count);
    if (s.several) {
      const LoopLine& line = s.lines[static_cast<std::size_t>(s.source)];
      s.view->put_line_chars(s.source, s.bytes, count, line.received - count);
    } else {
      s.view->put_chars(s.bytes, count, static_cast<uint64_t>(s.received_count - s.count));
    }
  }
  if (s.received_count % kShownCountStep == 0) {
    show_count(kReceivedCountColumn, kReceivedCountWidth, s.received_count);
  }
}

// The stored count marked in the file at every kMarkedCountStep, and storing ended at the
// maximum.
void mark_storage(LoopState& s) {
  if (!session_flags.store_on) return;
  if (s.stored_count % kMarkedCountStep == 0) {
    s.writer.mark(CaptureEvent::kCount, s.time, s.received_count);
  }
  if (s.stored_count == s.max_chars) {
    session_flags.store_on = 0;
    redraw_status();
  }
}

// The loop's own end at the maximum, for a run without keys.
void end_at_maximum(LoopState& s) {
  if (!s.end_at_maximum || session_flags.store_on || s.stored_count != s.max_chars) return;
  run_report("the maximum of %lld characters is stored", static_cast<long long>(s.max_chars));
  end_loop(s, LoopEnd::kMaximum);
}

void handle_bytes(LoopState& s) {
  if (!session_flags.session_started) start_session(s);
  store_bytes(s);
  s.received_count += s.count;
  s.lines[static_cast<std::size_t>(s.source)].received += static_cast<uint64_t>(s.count);
  show_bytes(s);
  mark_storage(s);
  // Every byte received, stored or not.
  if (s.ends.patterns != nullptr &&
      s.ends.patterns->feed(s.bytes, static_cast<std::size_t>(s.count),
                            static_cast<std::size_t>(s.source))) {
    end_loop(s, LoopEnd::kPattern);
  }
  if (s.ends.limits != nullptr) s.ends.limits->heard();
}

// The limits in time, whichever wait found them come.
void follow_limits(LoopState& s) {
  if (s.ends.limits == nullptr) return;
  switch (s.ends.limits->reached()) {
    case RunLimit::kTimeout:
      end_loop(s, LoopEnd::kTimeout);
      break;
    case RunLimit::kIdle:
      end_loop(s, LoopEnd::kIdle);
      break;
    case RunLimit::kNone:
      break;
  }
}

// A line that is not there at the start is waited for as a lost one, and said so once.
void note_awaited_lines(LoopState& s) {
  bool any = false;
  for (LoopLine& line : s.lines) {
    SerialLineState state{};
    if (serial_line_state(line.port, state) != kSerialOk || state.present) continue;
    line.awaited = true;
    line.lost = true;
    line.losses_seen = state.losses;
    line.returns_seen = state.returns;
    line.lost_since = s.time;
    any = true;
    const std::string named = line.name.empty() ? "" : " " + line.name;
    run_report("line%s not there yet, waiting for it", named.c_str());
  }
  if (any) show_line_states(s);
}

// The window's rows and columns for the views, as the screen's geometry has them now: the text
// view takes every column, the others their own 80.
void fit_views(LoopState& s) {
  const ScreenGeometry& geometry = screen_geometry();
  s.text_view->resize(geometry.window_rows(), geometry.columns);
  if (s.hex_view) s.hex_view->resize(geometry.window_rows(), geometry.columns);
  s.geometry_seen = screen_geometry_changes();
}

// What the window shows: the history while the user looks back, else the live view, which
// a paused view leaves as it was.
void show_live_or_history(LoopState& s) {
  if (s.panel.browsing()) {
    show_window(&s.panel.grid());
  } else if (!session_flags.display_on && pauses(s)) {
    show_window(nullptr);
  } else {
    show_window(&s.view->grid());
  }
}

// A new size of the terminal: the views take the window's new shape, and show it whole.
void follow_geometry(LoopState& s) {
  if (screen_geometry_changes() == s.geometry_seen) return;
  fit_views(s);
  if (s.panel.browsing()) s.panel.refresh(s.view->grid(), s.received_count);
  show_window(nullptr);
  show_live_or_history(s);
  s.view->place_cursor();
}

void switch_view(LoopState& s, WindowView* view) {
  s.view = view;
  show_live_or_history(s);
}

// True when a key was waiting.
bool obey_keys(LoopState& s) {
  if (!key_waiting()) return false;
  SessionFlags& flags = session_flags;
  const uint8_t key = read_key();
  const char32_t typed = typed_character();
  // An extended key comes with its scan code, which is no letter: the page and arrow keys
  // look back through the history, every other one does nothing here.
  const bool extended = key == kFunctionKeyPrefix || key == kGreyKeyPrefix;
  const uint8_t scan = extended && key_waiting() ? read_key() : 0;
  if (s.panel.take_key(key, scan, typed, s.view->grid(), s.received_count)) {
    s.received_at_refresh = s.received_count;
    show_live_or_history(s);
    return true;
  }
  if (extended) return true;
  switch (key) {
    case 'C':
    case 'c':
      s.view->clear();
      break;
    case 'D':
    case 'd':
      flags.display_on = flags.display_on ? 0 : 1;
      redraw_status();
      show_live_or_history(s);
      break;
    case 'S':
    case 's':
      flags.store_on = flags.store_on ? 0 : 1;
      redraw_status();
      break;
    case 'Q':
    case 'q':
      end_loop(s, LoopEnd::kQuit);
      break;
    case kHexViewKey:
    case kHexViewKey + ('a' - 'A'):
      // The other view starts on a clean window; the counts go on.
      if (!s.hex_view) break;
      switch_view(s, s.view == &*s.hex_view ? s.text_view : &*s.hex_view);
      s.view->clear();
      break;
    default:
      break;
  }
  return true;
}

// Sleeps until a byte, a key, a signal or the next minute change. A lost device is tried
// again now and then, sooner than the next minute.
void wait_for_more(LoopState& s) {
  Waiter& waiter = program_waiter();
  // While the user looks back, what came meanwhile is told a few times a second at most:
  // the refresh's deadline is set once and left to come.
  constexpr int kBrowseRefreshMs = 250;
  if (!s.panel.browsing() || s.received_count == s.received_at_refresh) {
    waiter.clear_deadline(s.browse_wait);
    s.browse_refresh_set = false;
  } else if (!s.browse_refresh_set) {
    waiter.set_deadline_in(s.browse_wait, kBrowseRefreshMs);
    s.browse_refresh_set = true;
  }
  // While bytes stream, the line is read only every so often: the kernel holds what comes
  // meanwhile, and each pass, capture write and frame then carries many bytes instead of a
  // few. After a quiet time the first byte is read and shown at once, and bytes that come
  // alone leave the line watched. Several lines are all read as soon as they have bytes
  // (reading_order.h).
  const int64_t now = monotonic_ms();
  if (now - s.interval_started_ms >= kStreamingReadIntervalMs) {
    s.fast_line = s.received_count - s.received_at_interval > kFastLineBytes;
    s.received_at_interval = s.received_count;
    s.interval_started_ms = now;
  }
  const bool new_bytes = s.received_count != s.received_at_wait;
  const bool streaming = new_bytes && !s.fast_line && now - s.bytes_waited_ms < kStreamGapMs;
  s.received_at_wait = s.received_count;
  if (new_bytes) s.bytes_waited_ms = now;
  const int unwatched = streaming && !s.several ? 0 : -1;
  // Nothing stored waits in a buffer while the program sleeps (a minute's marker); a line of
  // text begun waits only while the line is left unwatched, for as long.
  write_capture(s, unwatched < 0);
  if (s.quit_requested) return;
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const LoopLine& line = s.lines[i];
    const bool left = static_cast<int>(i) == unwatched;
    if (left) {
      waiter.watch(line.wait, -1);
    } else {
      waiter.watch(line.wait, serial_wait_descriptor(line.port), serial_wait_events(line.port));
    }
    if (const int retry = serial_retry_delay_ms(line.port); retry >= 0) {
      waiter.set_deadline_in(line.wait, left ? std::min(retry, kStreamingReadIntervalMs) : retry);
    } else if (left) {
      waiter.set_deadline_in(line.wait, kStreamingReadIntervalMs);
    } else {
      waiter.clear_deadline(line.wait);
    }
  }
  // Once for each minute: worked out at every pass from the clock's hundredths, the deadline
  // would move a little each time, and a byte that comes alone would set the sleeping read's
  // timer anew.
  if (!s.minute_deadline_set || waiter.deadline_passed(s.minute_wait)) {
    waiter.set_deadline_in(s.minute_wait, milliseconds_to_next_minute(s.time));
    s.minute_deadline_set = true;
  }
  // Several lines are read at every byte: their frames go by the frame interval. One line
  // that is watched and not fast waits in its own read where it can, as cat does: the byte
  // after a quiet time is then read by the return from the wait, and goes on at once. (A
  // fast line is read until it has nothing more after each wait, a frame for all of it.)
  const int16_t port = s.lines[0].port;
  if (s.several && streaming) {
    wait_for_input_while_streaming();
  } else if (!s.several && unwatched < 0 && !s.fast_line && serial_can_sleep_in_read(port)) {
    const bool got = wait_for_input_in_read(s.lines[0].wait, [](bool (*ready_to_sleep)()) {
      return serial_sleep_in_read(port_settings.port, ready_to_sleep);
    });
    if (got) {
      s.order.start_round();
      waiter.watch(s.lines[0].wait, -1);
      return;
    }
  } else {
    wait_for_input();
  }
  pass_on_run_report();
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const LoopLine& line = s.lines[i];
    const bool left = static_cast<int>(i) == unwatched;
    if (waiter.revents(line.wait) != 0 || (left && waiter.ready(line.wait))) {
      serial_note_readable(line.port);
    }
  }
  s.order.start_round();
  if (waiter.ready(s.browse_wait)) {
    s.browse_refresh_set = false;
    s.received_at_refresh = s.received_count;
    if (s.panel.browsing()) s.panel.refresh(s.view->grid(), s.received_count);
  }
  // Only this wait is followed by a read of the lines: any other (a key awaited) must not
  // wake for their bytes.
  for (const LoopLine& line : s.lines) waiter.watch(line.wait, -1);
}

void write_end_marker(LoopState& s) {
  s.writer.finish();
  get_time(s.time);
  if (s.stored_count == s.max_chars) {
    s.writer.mark(CaptureEvent::kEndedAtMaximum, s.time, s.received_count);
  } else if (session_flags.store_on) {
    const CaptureEvent event = s.end == LoopEnd::kPattern   ? CaptureEvent::kEndedByPattern
                               : s.end == LoopEnd::kTimeout ? CaptureEvent::kEndedByTimeout
                               : s.end == LoopEnd::kIdle    ? CaptureEvent::kEndedByIdle
                                                            : CaptureEvent::kEndedByUser;
    s.writer.mark(event, s.time);
  }
}

}  // namespace

LoopEnd monitoring_loop(int64_t max_chars, bool end_at_maximum_too, const MonitoringViews& views,
                        const RunEnds& ends) {
  LoopState s(views);
  s.ends = ends;
  s.max_chars = max_chars;
  s.end_at_maximum = end_at_maximum_too;
  if (s.several) {
    for (const MonitoredLine& line : views.lines) {
      s.lines.push_back(LoopLine{.port = line.port, .name = line.name});
      serial_read_once_per_report(line.port);
    }
    if (s.hex_view) s.hex_view->set_lines(line_labels(names_of(views.lines)));
  } else {
    s.lines.push_back(LoopLine{.port = port_settings.port});
  }
  get_time(s.time);
  s.last_minute = s.time.minute;
  Waiter& waiter = program_waiter();
  for (LoopLine& line : s.lines) line.wait = waiter.add();
  s.minute_wait = waiter.add();
  s.browse_wait = waiter.add();
  fit_views(s);
  s.text_view->grid().set_row_sink(&s.panel.history());
  if (s.hex_view) s.hex_view->grid().set_row_sink(&s.panel.history());
  switch_view(s, s.view);
  note_awaited_lines(s);
  // The silence counts from the start of monitoring.
  if (s.ends.limits != nullptr) s.ends.limits->heard();

  for (;;) {
    follow_geometry(s);
    follow_clock(s);
    const bool got_bytes = take_bytes(s);
    // A loss comes with a read that gave nothing; a return may bring bytes at once.
    if (!got_bytes || any_line_lost(s)) follow_lines(s);
    if ((port_settings.events & kLineErrorEvents) != 0) show_line_errors(s);
    if (got_bytes) handle_bytes(s);
    end_at_maximum(s);
    if (take_reopen_request()) s.writer.reopen();
    const bool got_key = obey_keys(s);
    follow_limits(s);
    // A termination signal ends the session as Q does, so the file gets its end marker.
    if (termination_signal() != 0) end_loop(s, LoopEnd::kSignal);
    if (s.quit_requested) break;
    if (got_bytes) {
      // The read lends the settings' rx_size for the bytes it still holds: while there are
      // some, a frame would be out of date at once.
      if (port_settings.rx_size == 0) refresh_screen_if_due();
    } else if (!got_key) {
      wait_for_more(s);
    }
  }
  for (const LoopLine& line : s.lines) waiter.remove(line.wait);
  waiter.remove(s.minute_wait);
  waiter.remove(s.browse_wait);
  // What the window shows stays on the screen as it is; the screen is the driver's again.
  compose_window();
  show_window(nullptr);
  s.text_view->grid().set_row_sink(nullptr);
  write_end_marker(s);
  return s.end;
}

}  // namespace quern
