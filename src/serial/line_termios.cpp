#include "serial/line_termios.h"

#include <algorithm>
#include <iterator>

#include "serial/serial_status.h"

namespace quern {

namespace {

// Every fixed speed of Linux termios; any other rate goes through termios2 (line_rate.h).
struct LinuxRate {
  int32_t baud;
  speed_t speed;
};
constexpr LinuxRate kLinuxRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

// The rates a line record may name.
constexpr int16_t kRecordRates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200};

bool find_speed(int16_t baud, speed_t& speed) {
  return std::find(std::begin(kRecordRates), std::end(kRecordRates), baud) !=
             std::end(kRecordRates) &&
         standard_speed(baud, speed);
}

bool in_range(int16_t value, int16_t low, int16_t high) { return value >= low && value <= high; }

}  // namespace

void make_monitor_raw(termios& settings, bool mark_errors) {
  // IGNBRK, BRKINT, IGNPAR and ISTRIP stay off: each would hide a mark or alter the 0xFF
  // doubling that the decoder relies on. Where asked, marking is on whatever the parity, so
  // framing errors and breaks are seen on a line without parity too, and it never changes
  // while the port is open.
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                             IXOFF | IXANY | IMAXBEL | INPCK | PARMRK);
  if (mark_errors) settings.c_iflag |= INPCK | PARMRK;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  // VMIN 1: with VMIN 0 a non-blocking read of an idle line returns 0, which would look like
  // a hang-up.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

bool standard_speed(int32_t baud, speed_t& speed) {
  for (const LinuxRate& rate : kLinuxRates) {
    if (rate.baud == baud) {
      speed = rate.speed;
      return true;
    }
  }
  return false;
}

int16_t check_line_params(const LineParams& line, int32_t baud) {
  speed_t speed{};
  if (baud < 0 || (baud == 0 && !find_speed(line.baud, speed))) return kSerialBadBaud;
  if (!in_range(line.parity, 0, 4)) return kSerialBadBaud + 1;
  if (!in_range(line.data_bits, 5, 8)) return kSerialBadBaud + 2;
  if (!in_range(line.stop_bits, 1, 2)) return kSerialBadBaud + 3;
  const int16_t options[] = {line.xon_xoff_out, line.xon_xoff_in, line.strip_bit7, line.set_bit7,
                             line.cts_flow};
  for (int16_t i = 0; i < 5; ++i) {
    if (!in_range(options[i], 0, 1)) return static_cast<int16_t>(kSerialBadBaud + 4 + i);
  }
  if (!in_range(line.break_ms, 1, 255)) return kSerialBadBaud + 9;
  return kSerialOk;
}

void apply_line_params(const LineParams& line, termios& settings, int32_t baud) {
  speed_t speed = B9600;
  // A rate outside the fixed speeds is set afterwards; until then the line keeps its own.
  if (baud == 0 ? find_speed(line.baud, speed) : standard_speed(baud, speed)) {
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
  }

  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  settings.c_cflag |= kSizes[line.data_bits - 5];
  if (line.stop_bits == 2) settings.c_cflag |= CSTOPB;
  switch (line.parity) {
    case 1:
      settings.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      settings.c_cflag |= PARENB;
      break;
    case 3:  // mark: with CMSPAR, PARODD fixes the parity bit at 1
      settings.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 4:
      settings.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (line.cts_flow) settings.c_cflag |= CRTSCTS;

  // strip_bit7 is carried out by the service on delivery; ISTRIP would break the 0xFF marking.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (line.xon_xoff_out) settings.c_iflag |= IXON;
  if (line.xon_xoff_in) settings.c_iflag |= IXOFF;
}

}  // namespace quern
