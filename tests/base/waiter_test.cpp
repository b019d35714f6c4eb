#include "base/waiter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "base/signals.h"

namespace quern {
namespace {

class WaiterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  // Waits on the system's poll; gives the milliseconds it slept.
  int64_t timed_wait(int limit_ms = -1) {
    const auto start = std::chrono::steady_clock::now();
    waiter_.wait(limit_ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  }

  Waiter waiter_;
  int fds_[2] = {-1, -1};
};

TEST_F(WaiterTest, NearestDeadlineEndsTheWaitAndFiresOnce) {
  const WaitHandle minute = waiter_.add(), retry = waiter_.add();
  waiter_.set_deadline_in(minute, 60000);
  waiter_.set_deadline_in(retry, 30);
  EXPECT_GT(waiter_.timeout_ms(), 20);
  EXPECT_LE(waiter_.timeout_ms(), 30);

  const int64_t slept = timed_wait();
  EXPECT_GE(slept, 29);
  EXPECT_LT(slept, 2000);
  EXPECT_TRUE(waiter_.ready(retry));
  EXPECT_FALSE(waiter_.ready(minute));
  EXPECT_GT(waiter_.timeout_ms(), 50000) << "a deadline that came is gone: no spin";

  waiter_.clear_deadline(minute);
  EXPECT_EQ(waiter_.timeout_ms(), -1);
}

// A limit that falls due while some other wait sleeps (the console's, an opening's) is known
// to have passed at the next look, however many waits came between.
TEST_F(WaiterTest, APassedDeadlineStaysPassedUntilSetAgain) {
  const WaitHandle limit = waiter_.add();
  waiter_.set_deadline_in(limit, 20);
  EXPECT_FALSE(waiter_.deadline_passed(limit));
  timed_wait();
  EXPECT_TRUE(waiter_.ready(limit));
  timed_wait(5);
  EXPECT_FALSE(waiter_.ready(limit)) << "reported by the wait that found it due only";
  EXPECT_TRUE(waiter_.deadline_passed(limit));

  // Due, though no wait has looked yet.
  waiter_.set_deadline_in(limit, 0);
  EXPECT_TRUE(waiter_.deadline_passed(limit));
  waiter_.set_deadline_in(limit, 60000);
  EXPECT_FALSE(waiter_.deadline_passed(limit));
  waiter_.set_deadline_in(limit, 0);
  timed_wait();
  waiter_.clear_deadline(limit);
  EXPECT_FALSE(waiter_.deadline_passed(limit));
}

TEST_F(WaiterTest, DescriptorsReportWhatTheyAreWatchedFor) {
  const WaitHandle line = waiter_.add(), output = waiter_.add(), idle = waiter_.add();
  waiter_.watch(line, fds_[0]);
  waiter_.watch(output, fds_[1], POLLOUT);
  waiter_.set_deadline_in(idle, 60000);
  waiter_.wait();
  EXPECT_FALSE(waiter_.ready(line));
  EXPECT_EQ(waiter_.revents(output), POLLOUT) << "an empty pipe can be written";

  waiter_.watch(output, -1);
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  EXPECT_LT(timed_wait(), 1000);
  EXPECT_EQ(waiter_.revents(line), POLLIN);
  EXPECT_FALSE(waiter_.ready(output)) << "no longer watched";
  EXPECT_FALSE(waiter_.ready(idle));

  // The limit bounds a wait on a descriptor that stays quiet.
  char byte;
  ASSERT_EQ(read(fds_[0], &byte, 1), 1);
  EXPECT_LT(timed_wait(20), 1000);
  EXPECT_FALSE(waiter_.ready(line));
}

TEST_F(WaiterTest, RegistrationsAreFreedAndCounted) {
  WaitHandle handles[Waiter::kCapacity];
  for (WaitHandle& handle : handles) handle = waiter_.add();
  EXPECT_EQ(waiter_.add(), -1) << "all taken";
  waiter_.remove(handles[3]);
  const WaitHandle again = waiter_.add();
  EXPECT_EQ(again, handles[3]);
  // A removed registration watches nothing and has no deadline.
  waiter_.watch(again, fds_[0]);
  waiter_.set_deadline_in(again, 0);
  waiter_.remove(again);
  EXPECT_EQ(waiter_.timeout_ms(), -1);
  EXPECT_FALSE(waiter_.ready(again));
  EXPECT_FALSE(waiter_.ready(-1));
}

TEST_F(WaiterTest, AnotherPollStandsInForTheSystemsOne) {
  const WaitHandle line = waiter_.add();
  waiter_.watch(line, fds_[0]);
  waiter_.set_deadline_in(line, 1000);
  int seen_count = 0, seen_timeout = 0;
  waiter_.wait(5, [&](pollfd* fds, nfds_t count, int timeout_ms) {
    seen_count = static_cast<int>(count);
    seen_timeout = timeout_ms;
    fds[0].revents = POLLIN;
    return 1;
  });
  EXPECT_EQ(seen_count, 1);
  EXPECT_EQ(seen_timeout, 5) << "the limit is nearer than the deadline";
  EXPECT_TRUE(waiter_.ready(line));
}

// A read may sleep in the waiter's place only beside descriptors that a signal announces; the
// look just before it finds anything else ready, and leaves a timer to end the sleep at the
// nearest deadline.
TEST_F(WaiterTest, ASleepInAReadIsForAnnouncedDescriptorsAndEndsAtTheDeadline) {
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  const WaitHandle line = waiter_.add(), keyboard = waiter_.add();
  waiter_.watch(line, fds_[0]);
  waiter_.watch(keyboard, other[0]);
  EXPECT_FALSE(waiter_.can_sleep_in_read(line));
  waiter_.announce_by_signal(keyboard, true);
  EXPECT_TRUE(waiter_.can_sleep_in_read(line));

  // The line's own bytes are the read's; another's end the sleep before it begins.
  ASSERT_EQ(write(fds_[1], "l", 1), 1);
  EXPECT_TRUE(waiter_.may_sleep_in_read(line));
  ASSERT_EQ(write(other[1], "k", 1), 1);
  EXPECT_FALSE(waiter_.may_sleep_in_read(line));
  EXPECT_TRUE(waiter_.ready(keyboard));
  char byte;
  ASSERT_EQ(read(other[0], &byte, 1), 1);
  waiter_.set_deadline_in(keyboard, 0);
  EXPECT_FALSE(waiter_.may_sleep_in_read(line)) << "a deadline that has come";
  EXPECT_TRUE(waiter_.ready(keyboard));

  sigset_t wake, before;
  sigemptyset(&wake);
  sigaddset(&wake, kWakeSignal);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &wake, &before), 0);
  waiter_.set_deadline_in(keyboard, 60);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(waiter_.may_sleep_in_read(line));
  const timespec limit{2, 0};
  EXPECT_EQ(sigtimedwait(&wake, nullptr, &limit), kWakeSignal);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  // Without a deadline, no timer.
  waiter_.clear_deadline(keyboard);
  ASSERT_TRUE(waiter_.may_sleep_in_read(line));
  const timespec short_limit{0, 100'000'000};
  EXPECT_EQ(sigtimedwait(&wake, nullptr, &short_limit), -1);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &before, nullptr), 0);
  close(other[0]);
  close(other[1]);
}

}  // namespace
}  // namespace quern
