#pragma once

#include <cstddef>
#include <cstdint>

namespace quern {

// Writes value in decimal at out (20 bytes are always enough), without a terminating zero,
// and gives the number of digits. Done by hand: it runs for every hundred bytes received and
// in every frame, where a formatted print would cost more than the rest of the work.
inline std::size_t write_decimal(uint64_t value, char* out) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// Writes value, below 100, in two digits at out: the parts of a time of day.
inline void write_two_digits(unsigned value, char* out) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace quern
