#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "serial/port_devices.h"
#include "serial/serial_device.h"
#include "serial_fixture.h"

namespace quern::test {
namespace {

using SerialRead = SerialPortTest;
using Bytes = std::vector<uint8_t>;

TEST_F(SerialRead, EmptyLineGivesNothingWaiting) {
  ASSERT_EQ(open_com1(), kSerialOk);
  const ReadResult r = read_one(1);
  EXPECT_EQ(r.status, kSerialNothingWaiting);
  EXPECT_EQ(r.ch, 0);
  EXPECT_EQ(r.waiting, 0);
  EXPECT_EQ(r.events, 0);
}

TEST_F(SerialRead, RefusesClosedAndUnknownPortsWithoutTouchingTheCounts) {
  for (int16_t port : {int16_t{1}, int16_t{0}, int16_t{5}}) {
    const ReadResult r = read_one(port);
    EXPECT_EQ(r.status, port == 1 ? kSerialNotOpen : kSerialBadPort);
    EXPECT_EQ(r.ch, 0);
    EXPECT_EQ(r.waiting, -1);
    EXPECT_EQ(r.events, 0xFFFF);
  }
}

TEST_F(SerialRead, DeliversEveryByteInOrderWithTheCountStillWaiting) {
  ASSERT_EQ(open_com1(), kSerialOk);
  // 0xFF, XOFF, XON, NUL and CR all come through as they are.
  const Bytes sent = {'A', 0xFF, 0x13, 0x00, 0x11, 0xFF, 0xFF, '\r', 0x80, 'z'};
  line_.send(sent);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const ReadResult r = read_one(1);
    ASSERT_EQ(r.status, kSerialOk);
    EXPECT_EQ(r.ch, sent[i]);
    EXPECT_EQ(r.waiting, static_cast<int16_t>(sent.size() - i - 1));
    EXPECT_EQ(r.events, 0);
  }
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
}

TEST_F(SerialRead, TakesNoMoreThanTheRingHoldsAndLosesNothing) {
  ASSERT_EQ(open_com1(8), kSerialOk);
  Bytes sent(100);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i);
  line_.send(sent);

  const ReadResult first = read_one(1);
  ASSERT_EQ(first.status, kSerialOk);
  EXPECT_EQ(first.waiting, 7);
  EXPECT_EQ(line_.kernel_waiting(), 92);
  Bytes received = {first.ch};
  const Bytes rest = drain(1);
  received.insert(received.end(), rest.begin(), rest.end());
  EXPECT_EQ(received, sent);
}

// Several bytes a call: never more than the room given nor than the ring holds, the rest
// on the next calls, in order and with the top bit stripped where the line asks for it.
TEST_F(SerialRead, SeveralAtOnceTakeNoMoreThanTheRoomOrTheRing) {
  ASSERT_EQ(open_com1(8), kSerialOk);
  LineParams line = start_line();
  line.strip_bit7 = 1;
  ASSERT_EQ(serial_set_line(1, line), kSerialOk);
  Bytes sent(20);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(0xC0 + i);
  line_.send(sent);

  struct Step {
    int16_t room, count, waiting;
  };
  Bytes received;
  for (const Step& step :
       {Step{5, 5, 3}, Step{10, 3, 0}, Step{1, 1, 7}, Step{100, 7, 0}, Step{100, 4, 0}}) {
    SCOPED_TRACE(step.room);
    uint8_t chars[100];
    int16_t count = -1, waiting = -1;
    uint16_t events = 0xFFFF;
    ASSERT_EQ(serial_read_chars(1, chars, step.room, count, waiting, events), kSerialOk);
    EXPECT_EQ(count, step.count);
    EXPECT_EQ(waiting, step.waiting);
    EXPECT_EQ(events, 0);
    received.insert(received.end(), chars, chars + count);
  }
  for (uint8_t& byte : sent) byte &= 0x7F;
  EXPECT_EQ(received, sent);

  uint8_t chars[4];
  int16_t count = -1, waiting = -1;
  uint16_t events = 0;
  EXPECT_EQ(serial_read_chars(1, chars, 4, count, waiting, events), kSerialNothingWaiting);
  EXPECT_EQ(count, 0);
}

// What a device that marks errors gives for what the pty gave: every 0xFF doubled, as the
// kernel does for such a device.
std::deque<uint8_t> doubled_bytes;

ssize_t read_doubling_ff(int fd, void* into, size_t room) {
  uint8_t got[64];
  const ssize_t count = read(fd, got, sizeof got);
  for (ssize_t i = 0; i < count; ++i) {
    doubled_bytes.push_back(got[i]);
    if (got[i] == 0xFF) doubled_bytes.push_back(0xFF);
  }
  if (doubled_bytes.empty()) return count;  // nothing waiting, or the line's end
  const std::size_t handed = std::min(room, doubled_bytes.size());
  std::copy_n(doubled_bytes.begin(), handed, static_cast<uint8_t*>(into));
  doubled_bytes.erase(doubled_bytes.begin(), doubled_bytes.begin() + static_cast<long>(handed));
  return static_cast<ssize_t>(handed);
}

TEST_F(SerialRead, DoubledFFSplitAcrossRefillsStillArrivesOnce) {
  // 20 bytes for 10: the ring of 9 ends mid-pair on every refill.
  install_device_reader(read_doubling_ff);
  ASSERT_EQ(open_com1(9), kSerialOk);
  const Bytes sent(10, 0xFF);
  line_.send(sent);
  const Bytes got = drain(1);
  install_device_reader(nullptr);
  EXPECT_EQ(got, sent);
}

TEST_F(SerialRead, AfterAnEmptyReadWaitsForTheReadinessReport) {
  ASSERT_EQ(open_com1(), kSerialOk);
  ASSERT_EQ(read_one(1).status, kSerialNothingWaiting);
  line_.send({'x', 'y'});
  // The device is not asked again until the loop's poll has seen it readable.
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  EXPECT_EQ(line_.kernel_waiting(), 2);

  const int fd = serial_wait_descriptor(1);
  ASSERT_GE(fd, 0);
  pollfd watch{fd, POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 1000), 1);
  serial_note_readable(1);
  EXPECT_EQ(drain(1), (Bytes{'x', 'y'}));
}

// The lines of a run with several: a port past COM4, once asked for, on the device named for
// it; read in turn with others, it takes one read's worth per readiness report, however much
// more has come meanwhile.
TEST_F(SerialRead, FurtherPortReadInTurnTakesOneReadPerReport) {
  PtyLine fifth;
  name_port_device(5, fifth.slave_path());
  EXPECT_EQ(serial_open(5, 64, 16, 0, 0), kSerialBadPort) << "not asked for yet";
  serial_use_ports(kMostPorts);
  ASSERT_EQ(serial_open(5, 64, 16, 0, 0), kSerialOk) << serial_failure_reason();
  serial_read_once_per_report(5);
  fifth.send({'a', 'b'});
  EXPECT_EQ(drain(5), (Bytes{'a', 'b'}));
  fifth.send({'c'});
  EXPECT_EQ(drain(5), Bytes{}) << "the read before took what there was; the next waits";
  serial_note_readable(5);
  EXPECT_EQ(drain(5), Bytes{'c'});
  serial_close(5);
  serial_use_ports(4);
  name_port_device(5, "");
  EXPECT_EQ(serial_open(5, 64, 16, 0, 0), kSerialBadPort);
}

TEST_F(SerialRead, LostDeviceIsReportedOnceAndNoLongerWatched) {
  ASSERT_EQ(open_com1(), kSerialOk);
  line_.send({'a'});
  ASSERT_EQ(read_one(1).ch, 'a');
  line_.close_master();

  const ReadResult lost = read_one(1);
  EXPECT_EQ(lost.status, kSerialNothingWaiting);
  EXPECT_EQ(lost.events, kEventRxLost);
  // From now on the wait is for the device's path to come back (serial_reconnect_test).
  EXPECT_FALSE(isatty(serial_wait_descriptor(1)));
  serial_note_readable(1);
  const ReadResult later = read_one(1);
  EXPECT_EQ(later.status, kSerialNothingWaiting);
  EXPECT_EQ(later.events, 0);
  EXPECT_EQ(serial_close(1), kSerialOk);
}

TEST_F(SerialRead, HangUpSeenByPollEndsTheWatch) {
  ASSERT_EQ(open_com1(), kSerialOk);
  ASSERT_EQ(read_one(1).status, kSerialNothingWaiting);
  const int fd = serial_wait_descriptor(1);
  line_.close_master();
  pollfd watch{fd, POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 1000), 1);
  EXPECT_TRUE(watch.revents & POLLHUP);

  serial_note_readable(1);
  EXPECT_EQ(read_one(1).events, kEventRxLost);
  EXPECT_FALSE(isatty(serial_wait_descriptor(1)));
  EXPECT_EQ(read_one(1).events, 0);
}

TEST_F(SerialRead, ClosedPortHasNoDescriptorToWatch) {
  EXPECT_EQ(serial_wait_descriptor(1), -1);
  EXPECT_EQ(serial_wait_descriptor(7), -1);
  ASSERT_EQ(open_com1(), kSerialOk);
  EXPECT_GE(serial_wait_descriptor(1), 0);
  ASSERT_EQ(serial_close(1), kSerialOk);
  EXPECT_EQ(serial_wait_descriptor(1), -1);
}

}  // namespace
}  // namespace quern::test
