/*
 * Checks how a LineParams record is validated, applied to the device and felt in the bytes
 * delivered. The tests set the line through the port and then read the termios back through the
 * slave descriptor the fixture keeps, so they see what the device really holds and not what the
 * port remembers. Validation covers the whole record before the port number is looked at and
 * before the device is changed.
 */
#include <gtest/gtest.h>

#include "serial_fixture.h"

namespace quern::test {
namespace {

using SerialSetLine = SerialPortTest;

// One field changed from the start format, and the status that gives.
struct FieldCase {
  const char* name;
  // A plain function pointer is enough here, since the lambdas in the table capture nothing.
  void (*change)(LineParams&);
  int16_t status;
};

// 38400 does not fit the signed 16-bit field; it arrives as its 16-bit pattern, -27136.
const FieldCase kFieldCases[] = {
    {"baud 110", [](LineParams& l) { l.baud = 110; }, kSerialOk},
    {"baud 19200", [](LineParams& l) { l.baud = 19200; }, kSerialOk},
    {"baud 38400", [](LineParams& l) { l.baud = 38400 - 65536; }, 54},
    {"baud 9601", [](LineParams& l) { l.baud = 9601; }, 54},
    {"baud 0", [](LineParams& l) { l.baud = 0; }, 54},
    {"mark parity", [](LineParams& l) { l.parity = 3; }, kSerialOk},
    {"space parity", [](LineParams& l) { l.parity = 4; }, kSerialOk},
    {"parity 5", [](LineParams& l) { l.parity = 5; }, 55},
    {"parity -1", [](LineParams& l) { l.parity = -1; }, 55},
    {"5 data bits", [](LineParams& l) { l.data_bits = 5; }, kSerialOk},
    {"4 data bits", [](LineParams& l) { l.data_bits = 4; }, 56},
    {"9 data bits", [](LineParams& l) { l.data_bits = 9; }, 56},
    {"0 stop bits", [](LineParams& l) { l.stop_bits = 0; }, 57},
    {"3 stop bits", [](LineParams& l) { l.stop_bits = 3; }, 57},
    {"xon_xoff_out 2", [](LineParams& l) { l.xon_xoff_out = 2; }, 58},
    {"xon_xoff_in -1", [](LineParams& l) { l.xon_xoff_in = -1; }, 59},
    {"strip_bit7 2", [](LineParams& l) { l.strip_bit7 = 2; }, 60},
    {"set_bit7 2", [](LineParams& l) { l.set_bit7 = 2; }, 61},
    {"cts_flow 2", [](LineParams& l) { l.cts_flow = 2; }, 62},
    {"break 0", [](LineParams& l) { l.break_ms = 0; }, 63},
    {"break 256", [](LineParams& l) { l.break_ms = 256; }, 63},
    {"break 1", [](LineParams& l) { l.break_ms = 1; }, kSerialOk},
    {"break 255", [](LineParams& l) { l.break_ms = 255; }, kSerialOk},
    {"baud and parity bad",
     [](LineParams& l) {
       // With two bad fields the one checked first gives the status: 54 for the rate, not 55 for
       // the parity.
       l.baud = 38400 - 65536;
       l.parity = 5;
     },
     54},
    {"stop bits and break bad",
     [](LineParams& l) {
       // Here stop bits win over the break length, 57 and not 63.
       l.stop_bits = 3;
       l.break_ms = 0;
     },
     57},
};

TEST_F(SerialSetLine, ValidatesTheWholeRecordBeforeApplyingAnything) {
  ASSERT_EQ(open_com1(), kSerialOk);
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    // A known format first, so that a refused record can be seen to change nothing.
    LineParams known = start_line();
    // No case in the table asks for 300 baud, and the accepted ones leave one stop bit. B300 and
    // CSTOPB therefore survive exactly when the record was refused.
    known.baud = 300;
    known.stop_bits = 2;
    ASSERT_EQ(serial_set_line(1, known), kSerialOk);
    LineParams line = start_line();
    line.stop_bits = 1;
    c.change(line);
    EXPECT_EQ(serial_set_line(1, line), c.status);
    const termios settings = line_.slave_termios();
    const bool applied = c.status == kSerialOk;
    // Both comparisons state the old format's presence as the opposite of acceptance: after "baud
    // 110" neither B300 nor CSTOPB may be left, after "baud 9601" both must be.
    EXPECT_EQ(cfgetispeed(&settings) == B300, !applied);
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, !applied);
  }
}

TEST_F(SerialSetLine, SetsSpeedAndStopBitsOnTheDevice) {
  ASSERT_EQ(open_com1(), kSerialOk);
  LineParams line = start_line();
  line.baud = 2400;
  line.parity = 0;
  line.data_bits = 8;
  line.stop_bits = 2;
  line.xon_xoff_out = 1;
  ASSERT_EQ(serial_set_line(1, line), kSerialOk);
  const termios settings = line_.slave_termios();
  EXPECT_EQ(cfgetispeed(&settings), B2400);
  EXPECT_EQ(cfgetospeed(&settings), B2400);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(settings.c_cflag & PARENB);
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  EXPECT_TRUE(settings.c_iflag & IXON);
  // A pty, opened without marking, stays so.
  EXPECT_FALSE(settings.c_iflag & (INPCK | PARMRK));
}

TEST_F(SerialSetLine, RefusesClosedAndUnknownPortsAfterValidating) {
  const LineParams good = start_line();
  LineParams bad = start_line();
  // Nine data bits give 56 even for port 5, which does not exist, because the record is checked
  // ahead of the port. Only a good record gets as far as kSerialBadPort or kSerialNotOpen.
  bad.data_bits = 9;
  EXPECT_EQ(serial_set_line(1, good), kSerialNotOpen);
  EXPECT_EQ(serial_set_line(0, good), kSerialBadPort);
  EXPECT_EQ(serial_set_line(5, good), kSerialBadPort);
  EXPECT_EQ(serial_set_line(1, bad), 56);
  EXPECT_EQ(serial_set_line(5, bad), 56);
  EXPECT_EQ(serial_set_flow_lines(1, 0, 0), kSerialNotOpen);
  EXPECT_EQ(serial_set_flow_lines(0, 0, 0), kSerialBadPort);
}

TEST_F(SerialSetLine, StripBit7ClearsTheTopBitOfDeliveredBytes) {
  ASSERT_EQ(open_com1(), kSerialOk);
  LineParams line = start_line();
  line.strip_bit7 = 1;
  ASSERT_EQ(serial_set_line(1, line), kSerialOk);
  line_.send({0xC1, 0xFF, 0x41});
  // Clearing the top bit turns 0xC1 into 0x41 and 0xFF into 0x7F, while 0x41 already has it clear.
  EXPECT_EQ(drain(1), (std::vector<uint8_t>{0x41, 0x7F, 0x41}));

  line.strip_bit7 = 0;
  ASSERT_EQ(serial_set_line(1, line), kSerialOk);
  serial_note_readable(1);
  line_.send({0xC1, 0xFF});
  // The same two values now arrive whole, so the strip setting follows the latest record and does
  // not stick from the one before.
  EXPECT_EQ(drain(1), (std::vector<uint8_t>{0xC1, 0xFF}));
}

}  // namespace
}  // namespace quern::test
