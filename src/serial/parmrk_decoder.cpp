#include "serial/parmrk_decoder.h"

#include <cstring>

namespace quern {

namespace {
constexpr uint8_t kEscape = 0xFF;
}

std::size_t ParmrkDecoder::decode(uint8_t* data, std::size_t length) {
  if (length == 0) return 0;  // data may then be null, which memchr must not be given
  std::size_t in = 0;
  // Nearly all input holds no mark at all: skip straight to the first escape byte.
  if (state_ == State::kPlain) {
    const void* first = std::memchr(data, kEscape, length);
    if (first == nullptr) return length;
    in = static_cast<std::size_t>(static_cast<const uint8_t*>(first) - data);
  }
  std::size_t out = in;
  // Every input byte yields at most one output byte, so writing behind the reader is safe.
  for (; in < length; ++in) {
    const uint8_t byte = data[in];
    switch (state_) {
      case State::kPlain:
        if (byte == kEscape) {
          state_ = State::kAfterEscape;
        } else {
          data[out++] = byte;
        }
        break;
      case State::kAfterEscape:
        if (byte == 0x00) {
          state_ = State::kAfterEscapeZero;
          break;
        }
        // 0xFF 0xFF is a received 0xFF. Anything else after an escape is no mark the kernel
        // makes; the byte is kept and flagged rather than silently altered.
        if (byte != kEscape) ++marks_.errors;
        data[out++] = byte;
        state_ = State::kPlain;
        break;
      case State::kAfterEscapeZero:
        if (byte == 0x00) {
          ++marks_.breaks;
        } else {
          ++marks_.errors;
        }
        data[out++] = byte;
        state_ = State::kPlain;
        break;
    }
  }
  return out;
}

ParmrkMarks ParmrkDecoder::take_marks() {
  const ParmrkMarks marks = marks_;
  marks_ = {};
  return marks;
}

void ParmrkDecoder::reset() {
  state_ = State::kPlain;
  marks_ = {};
}

}  // namespace quern
