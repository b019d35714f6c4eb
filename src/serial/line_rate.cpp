#include "serial/line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quern {

bool set_line_rate(int fd, uint32_t bits_per_second) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  // The input speed bits cleared: the input runs at the output's rate.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER;
  settings.c_ospeed = bits_per_second;
  settings.c_ispeed = bits_per_second;
  return ioctl(fd, TCSETS2, &settings) == 0;
}

uint32_t line_rate(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}

}  // namespace quern
