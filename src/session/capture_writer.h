#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/waiter.h"
#include "session/capture_format.h"
#include "session/capture_stamps.h"
#include "ui/clock.h"

namespace quern {

class TextCapture;
struct TextFileTurn;

// What a run records in its capture besides the received bytes.
enum class CaptureEvent : uint8_t {
  kSessionStarted,  // the first received byte
  kTime,            // a change of the clock's minute, or a new file after a rotation
  kCount,           // every 10000 stored bytes: the received count
  kLineLost,
  kLineBack,
  kLineChanged,     // of several lines, the bytes that follow are another's than before
  kEndedByUser,     // Q, or a termination signal
  kEndedAtMaximum,  // the stored count came to the maximum: the received count
  kEndedByPattern,  // the received text matched a pattern of --until or --fail
  kEndedByTimeout,  // the run lasted as long as --timeout allows
  kEndedByIdle,     // the line was silent as long as --idle allows
};

struct CaptureSettings {
  CaptureFormat format = CaptureFormat::kQuern;
  StampedLines stamped_lines = StampedLines::kNone;
  int32_t gap_ms = 0;
  // The names of a run's several lines; empty for a run with one. The quern format marks the
  // line whose bytes follow wherever it changes, the text format begins each of its lines with
  // the line's name, and the raw format writes each line's bytes to a file of its own (capture
  // files 0 to N-1, capture_file.h). Stamps and gaps go by each line's own bytes.
  std::vector<std::string> line_names = {};
};

// The one writer of the capture. The monitoring loop hands it the stored bytes and the run's
// events, and decides when; the format decides how they are written to the capture file, which
// the driver opens and closes. A format costs one choice per handful of bytes, not per byte.
class CaptureWriter {
 public:
  explicit CaptureWriter(const CaptureSettings& settings);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Received bytes that are to be stored, all arrived now on the line (of line_names) given.
  void put_bytes(const uint8_t* bytes, std::size_t count, int line = 0);
  // The event's marker, at the time given; count is the received count where one is shown, and
  // line the line a loss or return is of, named in the marker when there are several.
  void mark(CaptureEvent event, const TimeOfDay& time, int64_t count = 0, int line = -1);
  // Writes what is ready to the file. At a silence (the loop is about to wait for the line)
  // that includes the unfinished line of text, and the wait is set to wake for markers that
  // wait for its end.
  void flush(bool at_silence = false);
  // Markers that have waited long enough for the end of a line of text go in. Every pass.
  void follow_silence();
  // After a log rotation: the rest goes to a new file of the file's name, which begins with a
  // time marker where the format has markers. Told without a screen, whether it worked or not.
  void reopen();
  // The run ends: nothing waits for a line's end any more.
  void finish();

 private:
  bool several_lines() const { return settings_.line_names.size() > 1; }
  // The text format's writer of the line whose text the file's last line is: the one that
  // markers wait for.
  TextCapture& current_text() const;

  const CaptureSettings settings_;
  // Which line's text is the file's last line, for the text format's writers of several; it
  // outlives them.
  std::unique_ptr<TextFileTurn> turn_;
  // One for each line: the stamps of a line go by its own line ends and silences.
  std::vector<CaptureStamper> stampers_;
  std::vector<std::unique_ptr<TextCapture>> texts_;
  // The line whose bytes were stored last; -1 before the first, and in a new file.
  int line_ = -1;
  WaitHandle marker_wait_ = -1;
};

}  // namespace quern
