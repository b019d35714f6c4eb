#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "base/signals.h"
#include "serial_fixture.h"

// A read that sleeps in the waiter's place must end for a handled signal however near to its
// start the signal comes, and must leave the line to reads that never wait afterwards.
namespace quern::test {
namespace {

class SleepingRead : public SerialPortTest {
 protected:
  void SetUp() override {
    start_signal_handling();
    ASSERT_TRUE(wake_signal_handled());
    ASSERT_EQ(open_com1(), kSerialOk);
    ASSERT_TRUE(serial_can_sleep_in_read(1));
    // A read that waits for good ends the test instead of hanging it.
    alarm(10);
  }
  void TearDown() override {
    alarm(0);
    SerialPortTest::TearDown();
    stop_signal_handling();
  }
};

bool nothing_else() { return true; }
bool something_else() { return false; }

TEST_F(SleepingRead, TakesWhatCameAndLeavesTheNextReadToNeverWait) {
  line_.send({'a', 'b'});
  ASSERT_TRUE(serial_sleep_in_read(1, nothing_else));
  EXPECT_EQ(drain(1), (std::vector<uint8_t>{'a', 'b'}));
  // The ring is empty and the line told all it had: the next read is the next sleep's...
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  // ...and a read of the line once it is readable again never waits.
  serial_note_readable(1);
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
  line_.send({'c'});
  serial_note_readable(1);
  EXPECT_EQ(drain(1), (std::vector<uint8_t>{'c'}));
}

TEST_F(SleepingRead, SomethingElseReadyBeforeTheSleepLeavesTheLineUnread) {
  line_.send({'q'});
  EXPECT_FALSE(serial_sleep_in_read(1, something_else));
  ASSERT_TRUE(serial_sleep_in_read(1, nothing_else));
  EXPECT_EQ(drain(1), (std::vector<uint8_t>{'q'}));
}

// The wake signal (the keyboard, a deadline) and a signal of the program's own (a resize),
// sent just after the last look before the read, or while it sleeps.
TEST_F(SleepingRead, AHandledSignalEndsTheSleepWhenEverItComes) {
  static const pthread_t sleeper = pthread_self();
  struct Case {
    const char* name;
    int signal_number;
    bool before_the_read;
  };
  for (const Case& c :
       {Case{"wake, before", kWakeSignal, true}, Case{"wake, during", kWakeSignal, false},
        Case{"resize, before", SIGWINCH, true}, Case{"resize, during", SIGWINCH, false}}) {
    SCOPED_TRACE(c.name);
    static int signal_number = 0;
    signal_number = c.signal_number;
    std::thread sender;
    bool got = false;
    if (c.before_the_read) {
      got = serial_sleep_in_read(1, [] {
        pthread_kill(sleeper, signal_number);
        return true;
      });
    } else {
      sender = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(sleeper, signal_number);
      });
      got = serial_sleep_in_read(1, nothing_else);
      sender.join();
    }
    EXPECT_FALSE(got);
    take_resize();
    // The next sleep sleeps again, until a byte comes.
    std::thread byte([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      line_.send({'x'}, false);
    });
    EXPECT_TRUE(serial_sleep_in_read(1, nothing_else));
    byte.join();
    EXPECT_EQ(drain(1), (std::vector<uint8_t>{'x'}));
  }
}

}  // namespace
}  // namespace quern::test
