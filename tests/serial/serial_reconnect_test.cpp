// A device that goes away while the port is open (an adapter unplugged; here a pty whose
// master is closed) and comes back at the same path (a new pty behind the same link).

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "serial_fixture.h"

namespace quern::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Neither the line's start format nor raw defaults: 19200 baud, two stop bits, bit 7 cleared.
constexpr LineParams kLine{19200, 1, 7, 2, 0, 0, 1, 0, 0, 10};

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int open_descriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Atomically, as udev and quern-line do it.
void point(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new";
  ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0) << std::strerror(errno);
}

std::string make_temp_dir() {
  char pattern[] = "/tmp/quern-reconnect-XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "";
}

class SerialReconnect : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    ASSERT_NO_FATAL_FAILURE(point(link_, first_->slave_path()));
  }

  void TearDown() override {
    serial_close(1);
    for (const char* name : {"/com1", "/inner/dev"}) unlink((dir_ + name).c_str());
    rmdir((dir_ + "/inner").c_str());
    rmdir(dir_.c_str());
  }

  void open_port() {
    ASSERT_EQ(serial_open(1, 64, 16, 0, 0), kSerialOk);
    ASSERT_EQ(serial_set_line(1, kLine), kSerialOk);
    ASSERT_EQ(serial_set_flow_lines(1, 0, 0), kSerialOk);
  }

  // Closes the first line's master and lets the port find out, as the loop's read does.
  void lose_the_device() {
    first_->close_master();
    const ReadResult r = read_one(1);
    ASSERT_EQ(r.status, kSerialNothingWaiting);
    ASSERT_EQ(r.events, kEventRxLost);
  }

  // One idle wait of the monitoring loop: the service's descriptor, at most its retry delay.
  // Gives poll's result.
  int idle_wait() {
    // A port that is not lost has no delay; a test that expected it lost must not hang.
    const int delay = serial_retry_delay_ms(1);
    pollfd watch{serial_wait_descriptor(1), POLLIN, 0};
    const int ready = poll(&watch, 1, delay < 0 ? 2000 : delay);
    if (ready > 0) serial_note_readable(1);
    return ready;
  }

  bool device_watched() { return isatty(serial_wait_descriptor(1)) == 1; }

  SerialLineState line_state() {
    SerialLineState state{};
    EXPECT_EQ(serial_line_state(1, state), kSerialOk);
    return state;
  }

  // Bytes sent on the line that is now behind the port, once its descriptor says so.
  Bytes receive_after_wait() {
    if (idle_wait() <= 0) return {};
    return drain(1);
  }

  std::string dir_ = make_temp_dir();
  std::string link_ = dir_ + "/com1";
  // The test's slave descriptors keep each pty's number from being handed to another program
  // while the line is down.
  std::unique_ptr<PtyLine> first_ = std::make_unique<PtyLine>();
  std::unique_ptr<PtyLine> second_ = std::make_unique<PtyLine>();
  PortDeviceVariable com1_{1, link_};
};

TEST_F(SerialReconnect, ComesBackAtTheSamePathWithTheSameLineSettings) {
  ASSERT_NO_FATAL_FAILURE(open_port());
  const termios configured = first_->slave_termios();
  EXPECT_EQ(serial_line_rate(1), 19200);
  EXPECT_TRUE(line_state().present);
  // What the ring took before the loss is still handed out, in order.
  first_->send({'a', 'b', 'c'});
  ASSERT_EQ(read_one(1).ch, 'a');
  first_->close_master();
  EXPECT_EQ(read_one(1).ch, 'b');
  EXPECT_EQ(read_one(1).ch, 'c');
  const ReadResult lost = read_one(1);
  EXPECT_EQ(lost.status, kSerialNothingWaiting);
  EXPECT_EQ(lost.events, kEventRxLost);
  EXPECT_FALSE(device_watched());
  SerialLineState state = line_state();
  EXPECT_FALSE(state.present);
  EXPECT_EQ(state.losses, 1u);
  EXPECT_EQ(state.returns, 0u);
  const int delay = serial_retry_delay_ms(1);
  EXPECT_GT(delay, 0);
  EXPECT_LE(delay, 1000);
  // The lost device is let go, lock and all.
  EXPECT_EQ(flock(first_->slave_fd(), LOCK_EX | LOCK_NB), 0);

  ASSERT_NO_FATAL_FAILURE(point(link_, second_->slave_path()));
  ASSERT_EQ(idle_wait(), 1) << "the link's directory announces the new device";
  const ReadResult back = read_one(1);
  EXPECT_EQ(back.status, kSerialNothingWaiting);
  EXPECT_EQ(back.events, 0);
  ASSERT_TRUE(device_watched());
  EXPECT_EQ(serial_retry_delay_ms(1), -1);
  EXPECT_TRUE(same_termios(second_->slave_termios(), configured));
  EXPECT_NE(flock(second_->slave_fd(), LOCK_EX | LOCK_NB), 0) << "the port holds it again";
  state = line_state();
  EXPECT_TRUE(state.present);
  EXPECT_EQ(state.losses, 1u);
  EXPECT_EQ(state.returns, 1u);
  EXPECT_EQ(serial_line_rate(1), 19200);

  second_->send({0xC1, 'z'});
  EXPECT_EQ(receive_after_wait(), (Bytes{'A', 'z'})) << "bit 7 still cleared";
}

TEST_F(SerialReconnect, ReturnUnannouncedByTheDirectoryIsFoundByTheTimedRetry) {
  // The port's link leads through a second link that lives in another directory, so the
  // watched directory says nothing when that one is re-pointed.
  ASSERT_EQ(mkdir((dir_ + "/inner").c_str(), 0700), 0);
  const std::string inner = dir_ + "/inner/dev";
  ASSERT_NO_FATAL_FAILURE(point(inner, first_->slave_path()));
  ASSERT_NO_FATAL_FAILURE(point(link_, inner));
  ASSERT_NO_FATAL_FAILURE(open_port());
  ASSERT_NO_FATAL_FAILURE(lose_the_device());

  // Nothing there yet: the wait sleeps its whole delay, and after the attempt the next one
  // is a whole delay away again, so the port never spins.
  EXPECT_EQ(idle_wait(), 0);
  const ReadResult still_lost = read_one(1);
  EXPECT_EQ(still_lost.status, kSerialNothingWaiting);
  EXPECT_EQ(still_lost.events, 0);
  EXPECT_FALSE(device_watched());
  EXPECT_GT(serial_retry_delay_ms(1), 500);

  ASSERT_NO_FATAL_FAILURE(point(inner, second_->slave_path()));
  EXPECT_EQ(idle_wait(), 0);
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  ASSERT_TRUE(device_watched());
  second_->send({'o', 'k'});
  EXPECT_EQ(receive_after_wait(), (Bytes{'o', 'k'}));
}

TEST_F(SerialReconnect, WhatTheReturningDeviceSentIsNotFlushedAway) {
  ASSERT_NO_FATAL_FAILURE(open_port());
  ASSERT_NO_FATAL_FAILURE(lose_the_device());
  // Sent before the port has taken the device again: it started talking at once.
  second_->send({'h', 'i', '\n'});
  ASSERT_NO_FATAL_FAILURE(point(link_, second_->slave_path()));
  EXPECT_EQ(receive_after_wait(), (Bytes{'h', 'i', '\n'}));
}

TEST_F(SerialReconnect, DeviceTakenByAnotherProgramMeanwhileIsLeftToIt) {
  ASSERT_NO_FATAL_FAILURE(open_port());
  ASSERT_NO_FATAL_FAILURE(lose_the_device());

  ASSERT_EQ(flock(second_->slave_fd(), LOCK_EX | LOCK_NB), 0);
  ASSERT_NO_FATAL_FAILURE(point(link_, second_->slave_path()));
  ASSERT_EQ(idle_wait(), 1);
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  EXPECT_FALSE(device_watched());
  EXPECT_EQ(second_->slave_termios().c_cflag & CSTOPB, 0u) << "its settings are not touched";
  EXPECT_STREQ(serial_failure_reason(), "") << "a retry is no failure of serial_open";

  // Released without a word to the directory: the timed retry takes it.
  flock(second_->slave_fd(), LOCK_UN);
  EXPECT_EQ(idle_wait(), 0);
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  EXPECT_TRUE(device_watched());
}

TEST_F(SerialReconnect, PathNowLeadingToAnotherUsersTerminalIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(open_port());
  const uid_t owner = geteuid();
  ASSERT_NO_FATAL_FAILURE(lose_the_device());

  // As a pty's number given to somebody's new login would be.
  const uid_t stranger = owner + 4242;
  ASSERT_EQ(chown(second_->slave_path().c_str(), stranger, static_cast<gid_t>(-1)), 0)
      << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(point(link_, second_->slave_path()));
  ASSERT_EQ(idle_wait(), 1);
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  EXPECT_FALSE(device_watched());
  EXPECT_EQ(second_->slave_termios().c_cflag & CSTOPB, 0u) << "its settings are not touched";
  EXPECT_EQ(flock(second_->slave_fd(), LOCK_EX | LOCK_NB), 0) << "nor is it locked";
  flock(second_->slave_fd(), LOCK_UN);

  ASSERT_EQ(chown(second_->slave_path().c_str(), owner, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(idle_wait(), 0);
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  EXPECT_TRUE(device_watched()) << "the user's own device is taken again";
}

TEST_F(SerialReconnect, ClosingWhileLostEndsTheWatch) {
  const int before = open_descriptors();
  ASSERT_NO_FATAL_FAILURE(open_port());
  ASSERT_NO_FATAL_FAILURE(lose_the_device());
  EXPECT_GE(serial_wait_descriptor(1), 0);

  EXPECT_EQ(serial_close(1), kSerialOk);
  EXPECT_EQ(serial_wait_descriptor(1), -1);
  EXPECT_EQ(serial_retry_delay_ms(1), -1);
  EXPECT_EQ(open_descriptors(), before - 1) << "only the master the test closed is gone";
  EXPECT_EQ(read_one(1).status, kSerialNotOpen);
}

}  // namespace
}  // namespace quern::test
