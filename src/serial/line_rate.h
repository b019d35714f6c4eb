#pragma once

#include <cstdint>

// A line's rate in bits per second through the kernel's termios2 interface, which takes any
// rate where termios knows only its fixed speeds. Kept apart from <termios.h>, whose
// declarations clash with the kernel's.
namespace quern {

// Sets both directions to bits_per_second, leaving every other setting as it is. False when
// the device refuses.
bool set_line_rate(int fd, uint32_t bits_per_second);

// The output rate the device reports as in force; 0 when it cannot tell.
uint32_t line_rate(int fd);

}  // namespace quern
