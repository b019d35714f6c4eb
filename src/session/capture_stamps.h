#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/clock.h"

namespace quern {

// Where the capture file's stamped lines begin.
enum class StampedLines : uint8_t {
  kNone,      // no stamps: the bytes go to the file as received
  kLineEnds,  // after each line feed, carriage return line feed, or lone carriage return
  kSilences,  // wherever the line has been silent for the gap, with a line break if needed
};

// "[HH:MM:SS.mmm] ", the stamp before a line: kStampLength characters into stamp, without a
// terminating zero.
inline constexpr std::size_t kStampLength = 15;
void format_stamp(const PreciseTime& at, char* stamp);

// Puts "[HH:MM:SS.mmm] " before each line of received bytes in the capture file, with the
// arrival time of the line's first byte. The stamp is written when that byte arrives, so a
// line that a marker interrupts goes on after the marker without a second stamp, and the
// markers themselves are never stamped.
class CaptureStamper {
 public:
  explicit CaptureStamper(StampedLines lines = StampedLines::kNone, int32_t gap_ms = 0)
      : lines_(lines), gap_ms_(gap_ms) {}

  bool stamping() const { return lines_ != StampedLines::kNone; }
  // Stores the bytes, which all arrived at the given time.
  void put_bytes(const uint8_t* bytes, std::size_t count, const PreciseTime& arrival);
  // Another line's bytes came between the line's last bytes and its next: these begin a line
  // of the file, which with stamps at line ends begins with its own stamp.
  void line_interrupted() {
    if (place_ == Place::kInLine) place_ = Place::kLineStart;
  }

 private:
  enum class Place : uint8_t { kLineStart, kAfterCarriageReturn, kInLine };

  void put_between_line_ends(const uint8_t* bytes, std::size_t count, const PreciseTime& arrival);
  void put_after_silences(const uint8_t* bytes, std::size_t count, const PreciseTime& arrival);

  StampedLines lines_;
  int32_t gap_ms_;
  Place place_ = Place::kLineStart;
  bool received_before_ = false;
  int64_t last_arrival_ms_ = 0;
};

}  // namespace quern
