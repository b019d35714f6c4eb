/*
 * Generates a repeatable boot log: a line counter alone picks each line's shape and numbers, so
 * equal sizes give equal bytes. boot_log builds its text on first use and returns the same string
 * afterwards.
 */
#include "boot_log.h"

#include <cstdio>

namespace quern {
namespace {

const char* const kUnits[] = {"Journal Service",     "Network Manager",
                              "Login Service",       "OpenSSH server daemon",
                              "Load Kernel Modules", "udev Kernel Device Manager"};

}  // namespace

const std::string& boot_log() {
  // 1 << 20 bytes make exactly 256 reads of 4096.
  static const std::string bytes = boot_log_text(std::size_t{1} << 20);  // whole reads
  return bytes;
}

std::string boot_log_text(std::size_t size) {
  std::string text;
  // The loop overshoots size by less than one line buffer, so the string never reallocates.
  text.reserve(size + 512);
  char line[512];
  for (unsigned n = 0; text.size() < size; ++n) {
    // Six units against eight shapes: n = 3, 11, 19 start units 3, 5, 1, while n = 4, 12, 20 fail
    // units 4, 0, 2.
    const char* const unit = kUnits[n % (sizeof kUnits / sizeof kUnits[0])];
    switch (n % 8) {
      case 0:
      case 1:
      case 2:
        // The fraction is scrambled, not rising: n = 120 gives 1.950280, n = 128 gives 1.013632.
        std::snprintf(line, sizeof line,
                      "[%5u.%06u] usb 1-%u: new high-speed USB device number %u using xhci_hcd\r\n",
                      n / 100, n * 7919 % 1000000, n % 4 + 1, n % 127);
        break;
      case 3:
        std::snprintf(line, sizeof line,
                      "[  \033[0;32mOK\033[0m  ] Started \033[0;1;39m%s\033[0m.\r\n", unit);
        break;
      case 4:
        std::snprintf(line, sizeof line,
                      "[\033[0;1;31mFAILED\033[0m] Failed to start \033[0;1;39m%s\033[0m.\r\n"
                      "See 'systemctl status' for details.\r\n",
                      unit);
        break;
      case 5:
        // Longer than the widest window: it wraps.
        std::snprintf(line, sizeof line,
                      "[%5u.%06u] Kernel command line: console=ttyS0,115200n8 root=/dev/mmcblk0p2 "
                      "rootfstype=ext4 rootwait rw fsck.repair=yes net.ifnames=0 "
                      "cma=64M@0x0 quiet splash plymouth.ignore-serial-consoles "
                      "systemd.show_status=auto loglevel=3 init=/sbin/init\r\n",
                      n / 100, n * 104729 % 1000000);
        break;
      case 6:
        std::snprintf(line, sizeof line, "\033[0;33m%u%%\033[0m\r\n", n % 101);
        break;
      default:
        std::snprintf(line, sizeof line, "board login: \r\n");
        break;
    }
    text += line;
  }
  // Cuts the overshoot, possibly inside a line or an escape sequence.
  text.resize(size);
  return text;
}

}  // namespace quern
