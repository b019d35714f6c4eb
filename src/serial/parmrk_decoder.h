#pragma once

#include <cstddef>
#include <cstdint>

namespace quern {

// Marks found by the decoder since they were last taken.
struct ParmrkMarks {
  uint32_t errors = 0;  // bytes received with a parity or framing error
  uint32_t breaks = 0;
};

// Undoes the kernel's PARMRK marking of received bytes (PARMRK on, IGNPAR and ISTRIP off):
//   0xFF 0xFF    a received 0xFF               -> 0xFF
//   0xFF 0x00 X  X received with an error      -> X, counted in errors
//   0xFF 0x00 0  a break                       -> 0x00, counted in breaks
// A break is delivered as the 0 byte that a UART reads during one, so the data matches what
// the line carried. A mark split between two reads is carried over to the next call.
class ParmrkDecoder {
 public:
  // Decodes length bytes at data in place: the delivered bytes end up at the front of data,
  // and their number, never more than length, is returned.
  std::size_t decode(uint8_t* data, std::size_t length);

  ParmrkMarks take_marks();
  // Forgets a mark half received, for a device that starts afresh.
  void reset();

 private:
  enum class State : uint8_t { kPlain, kAfterEscape, kAfterEscapeZero };

  State state_ = State::kPlain;
  ParmrkMarks marks_;
};

}  // namespace quern
