/*
 * Checks the modem control register that an open COM1 shows at its base address plus 4, through
 * opening, direct writes, RTS changes, closing and flow control. Expected values are sums of DTR
 * 0x01, RTS 0x02 and OUT2 0x08, so 0x0B means all three are on.
 */
#include <gtest/gtest.h>

#include "serial/port_operations.h"
#include "serial_fixture.h"

namespace quern::test {
namespace {

constexpr uint16_t kCom1Register = 0x3F8 + 4;

using ModemControl = SerialPortTest;

TEST_F(ModemControl, OpenRaisesDtrRtsAndOut2) {
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0);
  ASSERT_EQ(open_com1(), kSerialOk);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x0B);
  // Any other address belongs to no port: it reads 0 and a write there changes nothing.
  EXPECT_EQ(serial_read_modem_control(0x2F8 + 4), 0);
  EXPECT_EQ(serial_read_modem_control(0x3F8), 0);
  serial_write_modem_control(0x3F8, 0x00);
  serial_write_modem_control(0x2F8 + 4, 0x00);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x0B);
}

TEST_F(ModemControl, SetRtsChangesBitOneOnly) {
  ASSERT_EQ(open_com1(), kSerialOk);
  set_rts(0x3F8, 1);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x0B);
  set_rts(0x3F8, 0);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x09);
  // High bits are set here to show that they survive: 0xF1 with bit 0x02 added is 0xF3, and taking
  // it away gives 0xF1 again.
  serial_write_modem_control(kCom1Register, 0xF1);
  set_rts(0x3F8, 1);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0xF3);
  set_rts(0x3F8, 0);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0xF1);
}

// Closing takes OUT2 from 0x0B, leaving 0x03; RTS flow control also clears 0x02, and DTR flow
// control 0x01. The closed port's register reads 0, so the value left behind comes from
// serial_last_modem_control.
TEST_F(ModemControl, CloseSwitchesOut2AndTheFlowLinesOff) {
  struct {
    int16_t rts_flow, dtr_flow;
    uint8_t left;
  } const cases[] = {{0, 0, 0x03}, {1, 0, 0x01}, {0, 1, 0x02}, {1, 1, 0x00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rts_flow << c.dtr_flow);
    ASSERT_EQ(open_com1(), kSerialOk);
    ASSERT_EQ(serial_set_flow_lines(1, c.rts_flow, c.dtr_flow), kSerialOk);
    ASSERT_EQ(serial_close(1), kSerialOk);
    EXPECT_EQ(serial_last_modem_control(1), c.left);
    EXPECT_EQ(serial_read_modem_control(kCom1Register), 0);
  }
}

TEST_F(ModemControl, FlowLineDropsWhenTheRingIsNineTenthsFull) {
  ASSERT_EQ(open_com1(10), kSerialOk);
  ASSERT_EQ(serial_set_flow_lines(1, 1, 0), kSerialOk);

  line_.send(std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8'});
  ASSERT_EQ(read_one(1).status, kSerialOk);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x0B) << "8 of 10 is not yet full";
  drain(1);

  serial_note_readable(1);
  // Nine bytes reach nine tenths of 10, so RTS falls and 0x0B becomes 0x09.
  line_.send(std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  ReadResult r = read_one(1);
  ASSERT_EQ(r.status, kSerialOk);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x09);
  while (r.waiting > 1) r = read_one(1);
  // Falling below the mark is not enough: with one byte still waiting RTS stays down, and only the
  // read that empties the ring raises it again.
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x09);
  ASSERT_EQ(read_one(1).waiting, 0);
  EXPECT_EQ(serial_read_modem_control(kCom1Register), 0x0B);
}

}  // namespace
}  // namespace quern::test
