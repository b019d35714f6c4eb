#pragma once

#include <cstddef>
#include <cstdint>

#include "session/capture_format.h"
#include "session/capture_stamps.h"
#include "session/options.h"

namespace quern {

// How the window shows the received bytes and how the capture file holds and stamps them;
// the defaults are the plain ones.
struct MonitoringViews {
  bool text = false;  // the text view instead of the cell view
  bool hex = false;   // the hex view first, and the key that switches it with the other
  TextMapping map;    // what the text view does with carriage returns
  CaptureFormat capture_format = CaptureFormat::kQuern;
  // Rows kept of what leaves the window (0: none). A run without a screen keeps none, and
  // feeds no view.
  std::size_t history_rows = 100000;
  bool screen = true;
  StampedLines stamped_lines = StampedLines::kNone;
  int32_t gap_ms = 0;
};

// The key that switches between the hex view and the other.
inline constexpr uint8_t kHexViewKey = 'X';

// Runs until Q (or a termination signal): takes received bytes, stores, shows and counts
// them, writes the markers and obeys the keys. The capture file and the port are open.
// Storing stops by itself when the stored count comes to max_chars. 0 is no maximum once a
// byte is stored, but a run that stored nothing counts it as reached (its end marker has the
// max-chars form); less than 0 is never reached.
// With end_at_maximum (a run without keys, where storing could never be switched on again)
// reaching the maximum ends the loop as well.
void monitoring_loop(int64_t max_chars, bool end_at_maximum = false,
                     const MonitoringViews& views = {});

}  // namespace quern
