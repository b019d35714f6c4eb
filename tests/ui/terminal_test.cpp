/*
 * Runs the terminal driver against real kernel objects: a pty pair whose master end plays the
 * user, pipes, and a forked child that crashes. A terminal is made, started, used and then
 * restored, and the tests compare the modes before and after. Signals pass through a record and a
 * descriptor shared by the whole process, so the wait helper drains the descriptor and the fixture
 * clears the record between tests. The remaining tests change locale and time zone variables for a
 * while and check the results against fixed tables or the C library's local time.
 */
#include "ui/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "base/waiter.h"
#include "ui/clock.h"

namespace quern {
namespace {

constexpr unsigned kKeysReady = 1;
constexpr unsigned kOtherReady = 2;
constexpr unsigned kTimedOut = 4;
constexpr unsigned kSignalled = 8;

// One wait on the terminal's descriptors and other_fd (-1: none), as the console waits;
// gives what it found as the bits above.
unsigned wait_on(Terminal& terminal, int other_fd, int timeout_ms) {
  Waiter waiter;
  // Each source has its own slot, so the answers can be told apart afterwards; a descriptor of -1
  // is one that poll passes over.
  const WaitHandle keys = waiter.add(), other = waiter.add(), signals = waiter.add();
  waiter.watch(keys, terminal.input_descriptor());
  waiter.watch(other, other_fd);
  waiter.watch(signals, signal_descriptor());
  // The waiter supplies the descriptor list and the terminal does the polling; results are then
  // read back through the handles.
  waiter.wait(timeout_ms, [&terminal](pollfd* fds, nfds_t count, int timeout) {
    return terminal.poll(fds, count, timeout);
  });
  unsigned found = 0;
  // Only POLLIN counts as keys, so a hang-up without data is not reported as input.
  if ((waiter.revents(keys) & POLLIN) != 0) found |= kKeysReady;
  if (waiter.ready(other)) found |= kOtherReady;
  // A signal that interrupts the poll itself has its pipe byte seen by the next wait.
  if (waiter.ready(signals)) drain_signal_descriptor();
  // The record is looked at as well as the descriptor: a SIGTERM that cuts the poll short gives
  // kSignalled even if its byte was not reported this time.
  if (waiter.ready(signals) || recorded_termination_signal() != 0) found |= kSignalled;
  return found != 0 ? found : kTimedOut;
}

// A pty pair whose slave stands for the user's terminal, in the modes a shell leaves.
class PtyTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave_, &modes), 0);
    // Switched on explicitly, because the tests look for start() clearing these flags, which
    // proves nothing if they were off already.
    modes.c_iflag |= ICRNL | IXON | BRKINT;
    modes.c_oflag |= OPOST | ONLCR;
    modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    modes.c_cc[VERASE] = 0x7f;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
    // Read back from the terminal, so later comparisons use what the kernel really holds.
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    set_window(24, 80);
    terminal_ = make_terminal(slave_, slave_);
  }

  void TearDown() override {
    // Also runs after tests that have restored already or never started, so restore() has to bear
    // being called in either state. It needs the slave, hence before the closes.
    terminal_->restore();
    // The record outlives the terminal object; left set, it would make the next test's wait_on
    // report kSignalled at once.
    record_termination_signal(0);
    close(master_);
    close(slave_);
  }

  void set_window(unsigned short rows, unsigned short columns) {
    winsize window{};
    window.ws_row = rows;
    window.ws_col = columns;
    // Both ends of a pty share one window size, so setting it on the master is seen on the slave.
    // A failed ASSERT here leaves only this helper, not the test.
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &window), 0);
  }

  void type(const char* bytes) {
    ASSERT_EQ(write(master_, bytes, std::strlen(bytes)), static_cast<ssize_t>(std::strlen(bytes)));
  }

  // What the terminal has written, read off the master until nothing comes for a while.
  std::string written() {
    std::string out;
    char buffer[4096];
    pollfd master{master_, POLLIN, 0};
    // 200 ms of silence counts as the end, so each call takes at least that long unless the read
    // fails.
    while (poll(&master, 1, 200) > 0) {
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      out.append(buffer, static_cast<std::size_t>(count));
    }
    return out;
  }

  termios modes() {
    termios now{};
    EXPECT_EQ(tcgetattr(slave_, &now), 0);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
  std::unique_ptr<Terminal> terminal_;
};

// Compared member by member, since whole structures could differ in padding alone.
void expect_same_modes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
}

TEST_F(PtyTerminalTest, StartMakesInputRawAndKeepsOutputProcessing) {
  terminal_->start();
  const termios raw = modes();
  // With ISIG off Ctrl-C arrives as a byte and not as SIGINT; with ICRNL off the Enter key arrives
  // as CR.
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_EQ(raw.c_cflag, original_.c_cflag);

  ASSERT_TRUE(terminal_->write_all("a\nb"));
  EXPECT_EQ(written(), "a\r\nb") << "line ends still get their CR";

  terminal_->restore();
  expect_same_modes(modes(), original_);
}

TEST_F(PtyTerminalTest, RestoreKeepsWhatWasTypedAhead) {
  terminal_->start();
  type("ahead\n");
  pollfd slave{slave_, POLLIN, 0};
  // Waits until the bytes are in the slave's input queue; otherwise a restore that flushed the
  // queue might run too early to lose them.
  ASSERT_EQ(poll(&slave, 1, 2000), 1);
  terminal_->restore();
  char buffer[16] = {};
  ASSERT_EQ(poll(&slave, 1, 2000), 1) << "the typed-ahead line was discarded";
  EXPECT_GT(read(slave_, buffer, sizeof buffer), 0);
  // Only the word is compared, so the form in which the line end arrives does not matter.
  EXPECT_EQ(std::string(buffer).substr(0, 5), "ahead");
}

TEST_F(PtyTerminalTest, KeysAreReadWithoutBlockingAndWaitSeesThem) {
  terminal_->start();
  uint8_t buffer[64];
  EXPECT_EQ(terminal_->read_available(buffer, sizeof buffer), 0u) << "nothing typed yet";
  EXPECT_EQ(wait_on(*terminal_, -1, 20), kTimedOut);

  // Five bytes: the three of the up-arrow sequence, a letter and the CR of Enter.
  type("\x1b[Aq\r");
  EXPECT_EQ(wait_on(*terminal_, -1, 2000), kKeysReady);
  std::string got;
  // The bytes may come in pieces, so they are gathered. An empty read waits up to 20 ms, which
  // bounds the loop at about two seconds.
  for (int tries = 0; tries < 100 && got.size() < 5; ++tries) {
    const std::size_t count = terminal_->read_available(buffer, sizeof buffer);
    got.append(reinterpret_cast<const char*>(buffer), count);
    if (count == 0) wait_on(*terminal_, -1, 20);
  }
  EXPECT_EQ(got, "\x1b[Aq\r") << "no echo, CR stays CR";
  EXPECT_EQ(written(), "") << "nothing echoed";
}

TEST_F(PtyTerminalTest, WaitReportsTheOtherDescriptor) {
  terminal_->start();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(wait_on(*terminal_, fds[0], 10), kTimedOut);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The exact value also shows that a ready pipe is not mistaken for keys.
  EXPECT_EQ(wait_on(*terminal_, fds[0], 2000), kOtherReady);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(PtyTerminalTest, WriteAllFinishesPartialWrites) {
  terminal_->start();
  const int flags = fcntl(slave_, F_GETFL);
  // In non-blocking mode a full pty buffer gives short or refused writes, which write_all has to
  // carry on from.
  ASSERT_EQ(fcntl(slave_, F_SETFL, flags | O_NONBLOCK), 0);
  std::string frame;
  // Letters only: a line feed would gain a CR on output and the sizes would no longer match.
  for (int i = 0; i < 300000; ++i) frame += static_cast<char>('a' + i % 26);

  std::string received;
  // The frame is meant to exceed what the pty buffers, so someone must drain the master while
  // write_all runs. Small reads with pauses keep the buffer full, and the 5 s limit lets the
  // thread end if bytes stop coming.
  std::thread reader([&] {
    char buffer[1024];
    pollfd master{master_, POLLIN, 0};
    while (received.size() < frame.size() && poll(&master, 1, 5000) > 0) {
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      received.append(buffer, static_cast<std::size_t>(count));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  EXPECT_TRUE(terminal_->write_all(frame));
  reader.join();
  EXPECT_EQ(received.size(), frame.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both 300000-byte strings.
  EXPECT_TRUE(received == frame);
  fcntl(slave_, F_SETFL, flags);
}

TEST_F(PtyTerminalTest, SizeComesFromTheTerminalAndChangesOnResize) {
  terminal_->start();
  TerminalSize size = terminal_->size();
  EXPECT_EQ(size.rows, 24);
  EXPECT_EQ(size.columns, 80);

  set_window(30, 100);
  // The pty is not the test's controlling terminal, so the signal a real resize brings is raised
  // by hand.
  raise(SIGWINCH);
  EXPECT_EQ(wait_on(*terminal_, -1, 2000), kSignalled) << "the resize wakes the wait";
  size = terminal_->size();
  EXPECT_EQ(size.rows, 30);
  EXPECT_EQ(size.columns, 100);

  // Zero rows and columns mean the size is not known. The fallback is 25 by 80, not the last known
  // 30 by 100.
  set_window(0, 0);
  raise(SIGWINCH);
  size = terminal_->size();
  EXPECT_EQ(size.rows, 25) << "unknown size";
  EXPECT_EQ(size.columns, 80);
}

TEST_F(PtyTerminalTest, TerminationSignalIsRecordedAndWakesTheWait) {
  terminal_->start();
  std::thread sender([] {
    // The delay normally lets the main thread enter its wait first, so the signal has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A signal sent to the process may be handled on either thread, so the wake cannot rely on the
    // poll itself being interrupted.
    kill(getpid(), SIGTERM);
  });
  const unsigned ready = wait_on(*terminal_, -1, 5000);
  sender.join();
  EXPECT_EQ(ready, kSignalled);
  // Draining the descriptor in wait_on does not clear the record.
  EXPECT_EQ(recorded_termination_signal(), SIGTERM);

  terminal_->restore();
  struct sigaction action {};
  sigaction(SIGTERM, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL) << "restore puts the signal handling back";
}

TEST_F(PtyTerminalTest, EraseCharacterIsVerase) {
  // Works without start(). The second answer below follows the changed setting, so the character
  // is not fixed when the terminal is made.
  EXPECT_EQ(terminal_->erase_character(), 0x7f);
  termios now = modes();
  now.c_cc[VERASE] = 0x08;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &now), 0);
  EXPECT_EQ(terminal_->erase_character(), 0x08);
}

TEST_F(PtyTerminalTest, CrashRestoresTheTerminalBeforeDying) {
  // The crash happens in a child, while the parent keeps the pty open to read its output and modes
  // after it has died.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Keeps the intended crash from leaving a core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::unique_ptr<Terminal> terminal = make_terminal(slave_, slave_);
    terminal->start();
    // Hides the cursor, so that there is something for the crash handling to undo.
    terminal->write_all("\x1b[?25l");
    raise(SIGSEGV);
    // Reached only if the signal did not kill the child. The normal exit then fails the
    // WIFSIGNALED check, and _exit skips the exit handlers inherited from the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // After the child's own sequence come a reset of the colours and attributes and the one that
  // shows the cursor again.
  EXPECT_EQ(written(), "\x1b[?25l\x1b[0m\x1b[?25h");
  expect_same_modes(modes(), original_);
}

TEST(PipeTerminalTest, InputThatIsNotATerminalIsReadUntilItEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  std::unique_ptr<Terminal> terminal = make_terminal(fds[0], out);
  terminal->start();
  // A pipe has no terminal settings to take an erase character from, and 0 stands for none.
  EXPECT_EQ(terminal->erase_character(), 0);

  uint8_t buffer[8];
  EXPECT_EQ(terminal->read_available(buffer, sizeof buffer), 0u) << "must not block";
  ASSERT_EQ(write(fds[1], "yq", 2), 2);
  EXPECT_EQ(wait_on(*terminal, -1, 2000), kKeysReady);
  ASSERT_EQ(terminal->read_available(buffer, sizeof buffer), 2u);
  EXPECT_EQ(buffer[0], 'y');
  EXPECT_EQ(buffer[1], 'q');

  close(fds[1]);
  // Lets the terminal meet the end of input. The wait after it may still report something, so its
  // result is ignored.
  terminal->read_available(buffer, sizeof buffer);
  wait_on(*terminal, -1, 0);
  // A closed pipe stays ready for poll, so if it were still watched each wait would return at once
  // and a waiting loop would spin.
  EXPECT_EQ(wait_on(*terminal, -1, 20), kTimedOut) << "an ended input is no longer watched";
  terminal->restore();
  close(fds[0]);
  close(out);
}

TEST(PipeTerminalTest, Utf8ComesFromTheLocaleNamesWhichAreLeftAsTheyWere) {
  // Copied into a string, because the C library may overwrite the returned name later.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    // Copied for the same reason; the optional keeps unset apart from set but empty.
    if (const char* value = std::getenv(variables[i])) saved[i] = value;
  }
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  // The first of LC_ALL, LC_CTYPE and LANG that is set and not empty names the character set,
  // however it is spelt; a name without one (C, POSIX) is not UTF-8.
  const Case cases[] = {
      {"C", nullptr, "C.UTF-8", false},     {"C.UTF-8", nullptr, nullptr, true},
      {"", "en_US.utf8", "C", true},        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, "POSIX", "C.UTF-8", false}, {nullptr, nullptr, "en_GB.ISO-8859-1", false},
      {nullptr, nullptr, nullptr, false},   {"", "", "", false},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      // Null means unset and "" means set but empty. With LC_ALL "" and LC_CTYPE "en_US.utf8" the
      // empty one is passed over and the answer is true; with LC_ALL "C" a LANG of "C.UTF-8" is
      // not reached.
      if (values[i] != nullptr) {
        setenv(variables[i], values[i], 1);
      } else {
        unsetenv(variables[i]);
      }
    }
    // Made after the variables are set, so the case holds whether they are looked at on creation
    // or when asked.
    EXPECT_EQ(make_terminal(0, 1)->utf8(), c.utf8)
        << "LC_ALL " << (c.lc_all ? c.lc_all : "unset") << ", LC_CTYPE "
        << (c.lc_ctype ? c.lc_ctype : "unset") << ", LANG " << (c.lang ? c.lang : "unset");
  }
  // Finding the character set must not switch the program's own locale.
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);

  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(variables[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(variables[i]);
    }
  }
}

TEST(SystemClockTest, GivesTheLocalTimeOfDay) {
  Clock& clock = system_clock();
  // Taken before the clock is asked, so the clock's time should be equal or slightly later.
  const std::time_t before = std::time(nullptr);
  const TimeOfDay time = clock.now();
  const TimeOfDay again = clock.now();
  std::tm local{};
  localtime_r(&before, &local);

  const int expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const int got = time.hour * 3600 + time.minute * 60 + time.second;
  // Adding a day before the modulo handles midnight: expected 86399 and got 0 gives a drift of 1.
  // A clock one second behind gives 86399 and fails.
  const int drift = (got - expected + 86400) % 86400;
  EXPECT_LE(drift, 2) << "expected about " << expected << ", got " << got;
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.minute, 60);
  EXPECT_LT(time.second, 60);
  EXPECT_LT(time.hundredths, 100);
  // Counted in hundredths, where a day is 8640000; the second reading may be at most 100, one
  // second, after the first.
  const int first = got * 100 + time.hundredths;
  const int second =
      again.hour * 360000 + again.minute * 6000 + again.second * 100 + again.hundredths;
  EXPECT_GE((second - first + 8640000) % 8640000, 0);
  EXPECT_LE((second - first + 8640000) % 8640000, 100) << "the time does not jump";
}

// Asked once a minute, the zone still gives every second's local time as the C library
// does: zones an odd number of minutes off UTC, summer times that start and end at odd
// minutes, a day's wrap either way.
TEST(LocalTimeTest, GivesTheZonesTimeOfEverySecond) {
  const char* const saved = std::getenv("TZ");
  // Keeps a copy, since setenv may invalidate the pointer; saved is used afterwards only to tell
  // set from unset.
  const std::string was = saved != nullptr ? saved : "";
  // In these strings a minus sign means east of UTC: XST-5:45 is 5 h 45 min ahead, YST+3:30 is 3 h
  // 30 min behind.
  const char* const zones[] = {"UTC0", "XST-5:45", "YST+3:30YDT,M3.2.0/0:01,M11.1.0/0:01",
                               "ZST-12:45ZDT,M9.5.0/2:45,M4.1.0/3:45"};
  // Around the summer times' starts and ends of 2026, and across a new year.
  const std::time_t starts[] = {1773024000, 1775318400, 1790812800, 1793001600, 1798761600};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ by itself, so each change has to be followed by tzset.
    tzset();
    for (const std::time_t start : starts) {
      // A new object for each stretch, so nothing kept from another zone or date can carry over.
      LocalTime local;
      // 7 shares no factor with 60, so the steps fall on every second of the minute over time;
      // four days give about 49000 checks per stretch.
      for (std::time_t t = start - 2 * 86400; t < start + 2 * 86400; t += 7) {
        std::tm expected{};
        ASSERT_NE(localtime_r(&t, &expected), nullptr);
        const TimeOfDay got = local.of(t);
        ASSERT_EQ(got.hour * 3600 + got.minute * 60 + got.second,
                  expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec)
            << "TZ " << zone << ", " << t;
      }
    }
  }
  if (saved != nullptr) {
    setenv("TZ", was.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace quern
