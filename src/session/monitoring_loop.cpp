#include "session/monitoring_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/counters.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/receive_window.h"
#include "ui/screen_layout.h"
#include "ui/terminal.h"

namespace quern {
namespace {

constexpr int kLineSize = 100;  // every formatted number and marker fits
// The received count is shown at every multiple of this, and the stored count marked in the
// file at every multiple of kMarkedCountStep.
constexpr int32_t kShownCountStep = 100;
constexpr int32_t kMarkedCountStep = 10000;

// How many bytes one pass may take: those up to the next count to show, the next count to
// mark and the maximum to store, so that each of them falls on a pass's last byte. A pass
// then does for its bytes all that a pass for each of them would.
int16_t bytes_for_this_pass(int32_t received_count, int32_t stored_count, int32_t max_chars,
                            bool storing) {
  int64_t room = counts_to_next_multiple(received_count, kShownCountStep);
  if (storing) {
    room = std::min<int64_t>(room, counts_to_next_multiple(stored_count, kMarkedCountStep));
    room = std::min(room, counts_to_reach(stored_count, max_chars));
  }
  return static_cast<int16_t>(room);
}

void redraw_status() {
  draw_status_field(session_flags.display_on != 0, session_flags.store_on != 0,
                    session_flags.session_started != 0);
}

void show_count(int16_t column, int32_t value) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(value));
  set_text_position(7, column);
  output_text(line);
}

void write_time_marker(const char* format, const TimeOfDay& time) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, format, unsigned{time.hour}, unsigned{time.minute},
                unsigned{time.second});
  capture_write(line);
}

// Milliseconds until just after the clock's next minute change. The margin covers a coarse
// clock that lags the timer by a few milliseconds, so the wake-up finds the new minute.
int milliseconds_to_next_minute(const TimeOfDay& time) {
  constexpr int kMargin = 20;
  int elapsed = time.second * 1000 + time.hundredths * 10;
  int remaining = 60 * 1000 - elapsed;
  return (remaining > 0 ? remaining : 0) + kMargin;
}

// The first failed write of the capture is shown, once: the user learns that the file is
// missing data, and monitoring goes on. The driver reports the whole loss at the end.
void notice_capture_failure(bool& shown) {
  if (shown) return;
  const CaptureLoss loss = capture_loss();
  if (loss.error == 0) return;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Capture not stored: %s", std::strerror(loss.error));
  show_notice(line);
  shown = true;
}

}  // namespace

void monitoring_loop(int32_t max_chars) {
  int32_t received_count = 0;
  int32_t stored_count = 0;
  int32_t runtime_minutes = 0;
  bool quit_requested = false;
  SessionFlags& flags = session_flags;
  const int16_t port = port_settings.port;

  TimeOfDay time{};
  get_time(time);
  int16_t last_minute = time.minute;
  bool capture_failure_shown = false;

  while (!quit_requested) {
    get_time(time);
    if (time.minute != last_minute) {
      last_minute = time.minute;
      write_time_marker("\n$---time: %02u:%02u:%02u---$\n", time);
      // Once a minute the file is made durable: a power cut loses at most the last one.
      capture_sync();
      runtime_minutes = counted_on(runtime_minutes, 1);
      show_count(44, runtime_minutes);
    }

    uint8_t bytes[kShownCountStep];
    int16_t count = 0;
    const bool got_bytes =
        serial_read_chars(port, bytes,
                          bytes_for_this_pass(received_count, stored_count, max_chars,
                                              flags.store_on != 0),
                          count, port_settings.rx_size, port_settings.events) == 0;
    if (got_bytes) {
      if (!flags.session_started) {
        flags.session_started = 1;
        redraw_status();
        TimeOfDay start{};
        get_time(start);
        last_minute = start.minute;
        if (flags.store_on) write_time_marker("$---Monitor session started: %02u:%02u:%02u---$\n", start);
        set_text_position(4, 1);
        blank_line();
      }
      if (flags.store_on) {
        capture_put_bytes(bytes, static_cast<std::size_t>(count));
        stored_count = counted_on(stored_count, count);
      }
      // The bytes of one bulk read are in the file as soon as the last of them is taken,
      // before they are shown: a streaming line reaches the file read by read, a single
      // byte at once.
      if (port_settings.rx_size == 0 && capture_pending()) {
        capture_flush();
        notice_capture_failure(capture_failure_shown);
      }
      received_count = counted_on(received_count, count);
      if (flags.display_on) receive_window.put_chars(bytes, static_cast<std::size_t>(count));
      if (received_count % kShownCountStep == 0) show_count(10, received_count);
      if (flags.store_on && stored_count % kMarkedCountStep == 0) {
        char line[kLineSize];
        std::snprintf(line, sizeof line, "\n$---%ld---$\n", static_cast<long>(received_count));
        capture_write(line);
        capture_flush();
      }
      if (flags.store_on && stored_count == max_chars) {
        flags.store_on = 0;
        redraw_status();
      }
    }

    bool got_key = false;
    if (key_waiting()) {
      got_key = true;
      switch (read_key()) {
        case 'C':
        case 'c':
          receive_window.clear();
          break;
        case 'D':
        case 'd':
          flags.display_on = flags.display_on ? 0 : 1;
          redraw_status();
          break;
        case 'S':
        case 's':
          flags.store_on = flags.store_on ? 0 : 1;
          redraw_status();
          break;
        case 'Q':
        case 'q':
          quit_requested = true;
          break;
        default:
          break;  // the first code of an extended key too: its scan code comes next pass
      }
    }
    // A termination signal ends the session as Q does, so the file gets its end marker.
    if (termination_signal() != 0) quit_requested = true;

    if (quit_requested) break;
    if (got_bytes) {
      refresh_screen_if_due();
    } else if (!got_key) {
      // Markers written since (a minute change) go out before the wait.
      capture_flush();
      notice_capture_failure(capture_failure_shown);
      // A lost device is tried again now and then, sooner than the next minute.
      const int retry = serial_retry_delay_ms(port), minute = milliseconds_to_next_minute(time);
      unsigned ready = wait_for_input(serial_wait_descriptor(port),
                                      retry >= 0 && retry < minute ? retry : minute);
      if (ready & kOtherReady) serial_note_readable(port);
    }
  }

  get_time(time);
  char line[kLineSize];
  if (stored_count == max_chars) {
    std::snprintf(line, sizeof line,
                  "\n$---Monitor session ended - max nr of chars (%ld): %02u:%02u:%02u---$\n",
                  static_cast<long>(received_count), unsigned{time.hour}, unsigned{time.minute},
                  unsigned{time.second});
    capture_write(line);
  } else if (flags.store_on) {
    write_time_marker("\n$---Monitor session ended - user breaked: %02u:%02u:%02u---$\n", time);
  }
}

}  // namespace quern
