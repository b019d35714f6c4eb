#include "kernel_rate.h"

// The kernel's own termios2 record; <termios.h> is kept out of this file, whose declarations
// clash with it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quern {

std::optional<uint32_t> kernel_line_rate(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  return settings.c_ospeed;
}

}  // namespace quern
