#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/capture_format.h"
#include "session/capture_stamps.h"
#include "session/options.h"

namespace quern {

// One of a run's several lines: its port (serial_service.h), open, and its name.
struct MonitoredLine {
  int16_t port = 0;
  std::string name;
};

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
  // The lines of a run with several, in their order: their bytes are read in the order they
  // arrive, and each view and the capture tell them apart. Empty for a run with one line,
  // port_settings.port.
  std::vector<MonitoredLine> lines;
};

class PatternWatch;
class RunLimits;

// What else may end a run, for a script that waits for it (each optional): patterns of the
// received text, and limits in time.
struct RunEnds {
  PatternWatch* patterns = nullptr;
  RunLimits* limits = nullptr;
};

// Why the loop ended.
enum class LoopEnd : uint8_t {
  kQuit,        // Q
  kSignal,      // a termination signal
  kMaximum,     // the maximum stored, in a run without keys
  kReaderGone,  // the capture's reader (standard output) went away
  kPattern,     // a pattern matched: the watch says which
  kTimeout,
  kIdle,
};

// The key that switches between the hex view and the other.
inline constexpr uint8_t kHexViewKey = 'X';

// Runs until Q (or a termination signal, or one of the ends): takes received bytes, stores,
// shows and counts them, feeds them all to the patterns, writes the markers and obeys the
// keys. The capture file and the port are open.
// Storing stops by itself when the stored count comes to max_chars. 0 is no maximum once a
// byte is stored, but a run that stored nothing counts it as reached (its end marker has the
// max-chars form); less than 0 is never reached.
// With end_at_maximum (a run without keys, where storing could never be switched on again)
// reaching the maximum ends the loop as well.
// What ended it comes first of all that did: the end marker tells it.
LoopEnd monitoring_loop(int64_t max_chars, bool end_at_maximum = false,
                        const MonitoringViews& views = {}, const RunEnds& ends = {});

}  // namespace quern
