// The key decoder over any terminal bytes, fed in reads of any size with quiet times between
// them: every extended key comes whole, with a scan code the program knows, and nothing
// beyond what the queue holds comes out of one drain.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "ui/key_decoder.h"

namespace {

// The decoder's queue capacity; a drain giving more than this made keys up.
constexpr std::size_t kQueueCapacity = 256;

bool is_scan_code(uint8_t code) {
  switch (code) {
    case 3:   // Ctrl-@
    case 15:  // Shift-Tab
    case 71:  // grey block: Home, Up, Page Up, Left, Right, End, Down, Page Down, Insert, Delete
    case 72:
    case 73:
    case 75:
    case 77:
    case 79:
    case 80:
    case 81:
    case 82:
    case 83:
    case 133:  // F11, F12
    case 134:
      return true;
    default:
      return code >= 59 && code <= 68;  // F1-F10
  }
}

void drain_and_check(quern::KeyDecoder& decoder) {
  std::size_t drained = 0;
  while (decoder.key_ready()) {
    const uint8_t code = decoder.next_key();
    ++drained;
    if (code == 0 || code == 0xE0) {
      FUZZ_CHECK(decoder.key_ready());
      FUZZ_CHECK(is_scan_code(decoder.next_key()));
      ++drained;
    }
    FUZZ_CHECK(drained <= kQueueCapacity);
  }
}

}  // namespace

// The first byte is the terminal's erase character. Then each read is a control byte and the
// bytes it announces: its low six bits count them (times 32 with bit 6, so reads can overrun
// the queue), and bit 7 lets the quiet time pass after the read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  quern::KeyDecoder decoder;
  decoder.set_erase(data[0]);
  std::size_t at = 1;
  while (at < size) {
    const uint8_t control = data[at++];
    std::size_t count = control & 0x3Fu;
    if ((control & 0x40u) != 0) count *= 32;
    if (count > size - at) count = size - at;
    decoder.feed(data + at, count);
    at += count;
    if ((control & 0x80u) != 0) {
      decoder.expire();
      FUZZ_CHECK(!decoder.holds_partial());
    }
    drain_and_check(decoder);
  }
  decoder.expire();
  FUZZ_CHECK(!decoder.holds_partial());
  drain_and_check(decoder);
  return 0;
}
