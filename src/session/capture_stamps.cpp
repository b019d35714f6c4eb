#include "session/capture_stamps.h"

#include <cstring>

#include "base/decimal_text.h"
#include "session/capture_file.h"

namespace quern {

// Formatted by hand: a stamp goes before every line, and a formatted print would cost more
// than a short line's bytes.
void format_stamp(const PreciseTime& at, char* stamp) {
  std::memcpy(stamp, "[00:00:00.000] ", kStampLength);
  write_two_digits(at.time.hour, stamp + 1);
  write_two_digits(at.time.minute, stamp + 4);
  write_two_digits(at.time.second, stamp + 7);
  stamp[10] = static_cast<char>('0' + at.millisecond / 100 % 10);
  write_two_digits(at.millisecond % 100, stamp + 11);
}

namespace {

void write_stamp(const PreciseTime& at) {
  char stamp[kStampLength + 1] = {};
  format_stamp(at, stamp);
  capture_write(stamp);
}

}  // namespace

void CaptureStamper::put_bytes(const uint8_t* bytes, std::size_t count,
                               const PreciseTime& arrival) {
  switch (lines_) {
    case StampedLines::kNone:
      capture_put_bytes(bytes, count);
      return;
    case StampedLines::kLineEnds:
      put_between_line_ends(bytes, count, arrival);
      return;
    case StampedLines::kSilences:
      put_after_silences(bytes, count, arrival);
      return;
  }
}

// A carriage return ends a line, and a line feed right after it belongs to the same line
// end, as do further carriage returns: CR LF and CR CR LF are one line end, not two.
void CaptureStamper::put_between_line_ends(const uint8_t* bytes, std::size_t count,
                                           const PreciseTime& arrival) {
  const uint8_t* unwritten = bytes;
  for (const uint8_t* at = bytes; at != bytes + count; ++at) {
    const uint8_t byte = *at;
    if (place_ == Place::kAfterCarriageReturn && (byte == '\n' || byte == '\r')) {
      if (byte == '\n') place_ = Place::kLineStart;
      continue;
    }
    if (place_ != Place::kInLine) {
      capture_put_bytes(unwritten, static_cast<std::size_t>(at - unwritten));
      unwritten = at;
      write_stamp(arrival);
    }
    place_ = byte == '\n' ? Place::kLineStart
                          : (byte == '\r' ? Place::kAfterCarriageReturn : Place::kInLine);
  }
  capture_put_bytes(unwritten, static_cast<std::size_t>(bytes + count - unwritten));
}

void CaptureStamper::put_after_silences(const uint8_t* bytes, std::size_t count,
                                        const PreciseTime& arrival) {
  if (count == 0) return;
  if (!received_before_ || arrival.epoch_ms - last_arrival_ms_ >= gap_ms_) {
    // A marker may have ended the line already.
    if (!capture_at_line_start()) capture_write("\n");
    write_stamp(arrival);
  }
  received_before_ = true;
  last_arrival_ms_ = arrival.epoch_ms;
  capture_put_bytes(bytes, count);
}

}  // namespace quern
