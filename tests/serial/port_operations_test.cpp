/*
 * Runs the calls that take a whole PortSettings record, with port 1 on a pseudo-terminal.
 * open_port goes through several steps, opening the device and then setting its line, and the
 * tests check that the first failing step decides the status. They also check that a failure after
 * the device was opened undoes that opening, so the port can be opened again at once.
 */
#include "serial/port_operations.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include "serial_fixture.h"

namespace quern::test {
namespace {

// The value-initialised record leaves base_address at 0, which lets port 1 take its usual 0x3F8.
PortSettings start_settings() {
  PortSettings settings{};
  settings.port = 1;
  settings.rx_size = 20000;
  settings.tx_size = 1000;
  settings.line_timeout = 18;
  settings.reserved_word = 1;
  settings.line = start_line();
  return settings;
}

using PortOperations = SerialPortTest;

TEST_F(PortOperations, OpensWithTheStartValuesAndCloses) {
  PortSettings settings = start_settings();
  ASSERT_EQ(open_port(settings), kSerialOk);
  EXPECT_EQ(port_base_address(1), 0x3F8);
  const termios line = line_.slave_termios();
  EXPECT_EQ(cfgetispeed(&line), B9600);

  line_.send({'h', 'i'});
  uint8_t ch = 0;
  ASSERT_EQ(serial_read_char(settings.port, ch, settings.rx_size, settings.events), kSerialOk);
  EXPECT_EQ(ch, 'h');
  // The read stores its waiting count in rx_size, so the 20000 asked for at opening is gone: of
  // the two bytes sent, only 'i' is left.
  EXPECT_EQ(settings.rx_size, 1);

  EXPECT_EQ(close_port(settings), kSerialOk);
  EXPECT_EQ(close_port(settings), kSerialNotOpen);
  EXPECT_EQ(port_base_address(1), 0);
}

TEST_F(PortOperations, BaseAddressOfAClosedOrUnknownPortIsZero) {
  EXPECT_EQ(port_base_address(1), 0);
  EXPECT_EQ(port_base_address(0), 0);
  EXPECT_EQ(port_base_address(5), 0);
}

TEST_F(PortOperations, StopsAtTheFirstFailingStep) {
  PortSettings settings = start_settings();
  settings.port = 5;
  EXPECT_EQ(open_port(settings), kSerialBadPort);
  settings = start_settings();
  settings.rx_size = 4;
  EXPECT_EQ(open_port(settings), kSerialBadRxSize);
  settings = start_settings();
  settings.base_address = 0x3E8;
  EXPECT_EQ(open_port(settings), kSerialNoIrq);
}

TEST_F(PortOperations, AFailedLineSetupLeavesThePortClosedAndTheDeviceRestored) {
  const termios before = line_.slave_termios();
  PortSettings settings = start_settings();
  // An unsupported rate is found only after the device has been opened, so this failure has
  // something to undo.
  settings.line.baud = 1234;
  EXPECT_EQ(open_port(settings), kSerialBadBaud);

  SerialPortInfo info{};
  EXPECT_EQ(serial_port_info(1, info), kSerialNotOpen);
  const termios after = line_.slave_termios();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(flock(line_.slave_fd(), LOCK_EX | LOCK_NB), 0);
  // The test's own lock must go again, or the opening below would find the device in use.
  flock(line_.slave_fd(), LOCK_UN);
  EXPECT_EQ(serial_open(1, 64, 16, 0, 0), kSerialOk);
}

}  // namespace
}  // namespace quern::test
