#include "serial/line_termios.h"

#include <gtest/gtest.h>

namespace quern {
namespace {

LineParams line_with(int16_t parity, int16_t data_bits) {
  return LineParams{9600, parity, data_bits, 1, 0, 0, 0, 0, 0, 10};
}

// A pty keeps no parity and 8 data bits whatever it is asked, so the format that a real UART
// would get is checked on the settings record itself.
TEST(LineTermios, ParityModesMapToTheirFlags) {
  struct {
    int16_t parity;
    tcflag_t flags;
  } const cases[] = {{0, 0},
                     {1, PARENB | PARODD},
                     {2, PARENB},
                     {3, PARENB | PARODD | CMSPAR},
                     {4, PARENB | CMSPAR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parity);
    termios settings{};
    settings.c_cflag = PARENB | PARODD | CMSPAR;  // left over from an earlier format
    apply_line_params(line_with(c.parity, 8), settings);
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), c.flags);
  }
}

TEST(LineTermios, DataBitsStopBitsAndOptions) {
  const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  for (int16_t bits = 5; bits <= 8; ++bits) {
    termios settings{};
    apply_line_params(line_with(0, bits), settings);
    EXPECT_EQ(settings.c_cflag & CSIZE, sizes[bits - 5]) << bits;
  }

  termios settings{};
  make_monitor_raw(settings, true);
  LineParams line{19200, 0, 8, 2, 1, 1, 1, 0, 1, 10};
  apply_line_params(line, settings);
  // The marking that reception depends on survives a change of format.
  EXPECT_EQ(settings.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
  EXPECT_EQ(cfgetispeed(&settings), B19200);
  EXPECT_EQ(cfgetospeed(&settings), B19200);
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  EXPECT_TRUE(settings.c_cflag & CRTSCTS);
  EXPECT_TRUE(settings.c_iflag & IXON);
  EXPECT_TRUE(settings.c_iflag & IXOFF);
  // Stripping happens on delivery: ISTRIP would undo the kernel's 0xFF doubling.
  EXPECT_FALSE(settings.c_iflag & ISTRIP);

  apply_line_params(line_with(0, 8), settings);
  EXPECT_FALSE(settings.c_cflag & (CSTOPB | CRTSCTS));
  EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF));
}

TEST(LineTermios, RawModeMarksErrorsWhereAskedAndPassesBytesUnchanged) {
  for (const bool mark_errors : {true, false}) {
    termios settings{};
    settings.c_iflag = ISTRIP | IGNPAR | IGNBRK | BRKINT | ICRNL | IXON | INPCK | PARMRK;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    settings.c_oflag = OPOST;
    settings.c_cc[VMIN] = 0;
    make_monitor_raw(settings, mark_errors);
    EXPECT_EQ(settings.c_iflag, mark_errors ? static_cast<tcflag_t>(INPCK | PARMRK) : 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD | CSIZE),
              static_cast<tcflag_t>(CLOCAL | CREAD | CS8));
    // VMIN 0 would make an idle non-blocking read return 0, the sign of a hang-up.
    EXPECT_EQ(settings.c_cc[VMIN], 1);
  }
}

}  // namespace
}  // namespace quern
