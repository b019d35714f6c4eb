#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/waiter.h"
#include "session/capture_format.h"
#include "session/capture_stamps.h"
#include "ui/clock.h"

namespace quern {

class TextCapture;

// What a run records in its capture besides the received bytes.
enum class CaptureEvent : uint8_t {
  kSessionStarted,  // the first received byte
  kTime,            // a change of the clock's minute, or a new file after a rotation
  kCount,           // every 10000 stored bytes: the received count
  kLineLost,
  kLineBack,
  kEndedByUser,     // Q, or a termination signal
  kEndedAtMaximum,  // the stored count came to the maximum: the received count
};

struct CaptureSettings {
  CaptureFormat format = CaptureFormat::kQuern;
  StampedLines stamped_lines = StampedLines::kNone;
  int32_t gap_ms = 0;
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

  // Received bytes that are to be stored, all arrived now.
  void put_bytes(const uint8_t* bytes, std::size_t count);
  // The event's marker, at the time given; count is the received count where one is shown.
  void mark(CaptureEvent event, const TimeOfDay& time, int64_t count = 0);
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
  const CaptureSettings settings_;
  CaptureStamper stamper_;
  std::unique_ptr<TextCapture> text_;
  WaitHandle marker_wait_ = -1;
};

}  // namespace quern
