#include "session/monitoring_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/waiter.h"
#include "pty_pair.h"
#include "serial/port_operations.h"
#include "serial/serial_device.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/pattern_watch.h"
#include "session/run_limits.h"
#include "session/session_state.h"
#include "support/console_fakes.h"
#include "ui/receive_window.h"

namespace quern {
namespace {

// A session in the monitoring phase: a real pty as COM1, a real capture file, and the fake
// terminal and clock. The test scripts what happens each time the loop runs out of input:
// bytes into the line, keys, a new time of day.
class MonitoringLoopTest : public ConsoleTest {
 public:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(line_.ok()) << line_.error();
    setenv("QUERN_COM1", line_.slave_path().c_str(), 1);
    char pattern[] = "/tmp/quern-loop-XXXXXX";
    directory_ = mkdtemp(pattern);
    capture_path_ = directory_ + "/cap.txt";

    store_start_values(port_settings);
    session_flags = SessionFlags{};
    receive_window() = ReceiveWindow{};
    set_background_colour(1);
    set_text_colour(15);
    clear_screen();
    ASSERT_EQ(capture_open(capture_path_.c_str()), 0);
    ASSERT_EQ(open_port(port_settings), 0) << serial_failure_reason();

    clock.set(10, 15, 2);
    terminal.on_idle = [this](FakeTerminal&) { next_step(); };
  }

  void TearDown() override {
    close_port(port_settings);
    capture_close();
    std::remove(capture_path_.c_str());
    rmdir(directory_.c_str());
    ConsoleTest::TearDown();
  }

  // Each step runs once the loop has taken everything fed before it.
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void then_receive(std::string bytes) {
    then([this, bytes] { unsent_ += bytes; });
  }
  void then_type(std::string keys) {
    then([this, keys] { terminal.type(keys); });
  }
  // Later steps wait until the condition holds.
  void then_hold_until(std::function<bool()> condition) {
    then([this, condition] { hold_until_ = condition; });
  }
  void then_at(uint8_t hour, uint8_t minute, uint8_t second) {
    then([this, hour, minute, second] { clock.set(hour, minute, second); });
  }

  void next_step() {
    // Bytes written into the master reach the slave a moment later; the loop has taken all
    // of them only once none is on its way.
    pollfd in_flight{line_.slave(), POLLIN, 0};
    if (line_.master() >= 0 && poll(&in_flight, 1, 20) > 0) return;
    if (hold_until_) {
      if (!hold_until_()) return;  // the loop waits on its own meanwhile
      hold_until_ = nullptr;
    }
    if (!unsent_.empty()) {
      unsent_.erase(0, line_.write_available(unsent_));
      return;
    }
    // A step that only moves the clock is followed by a key that no view obeys, so the
    // loop makes a pass at once instead of sleeping until its next minute.
    while (!steps_.empty() && unsent_.empty() && !terminal.keys_queued() && !hold_until_) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    }
    if (!unsent_.empty()) return next_step();
    if (!terminal.keys_queued()) terminal.type(steps_.empty() ? "" : "z");
  }

  std::string run(int64_t max_chars, const MonitoringViews& views = {}) {
    monitoring_loop(max_chars, false, views);
    EXPECT_TRUE(steps_.empty()) << "the loop ended before the script did";
    capture_close();
    std::ifstream in(capture_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string row(int16_t number) { return std::string(screen().row_text(number)); }

  PtyPair line_{PtyPair::Setup{.raw = false, .keep_slave = true}};
  std::string directory_;
  std::string capture_path_;
  std::deque<std::function<void()>> steps_;
  std::string unsent_;
  std::function<bool()> hold_until_;
};

TEST_F(MonitoringLoopTest, StoresBytesBetweenSessionMarkers) {
  then_at(10, 15, 7);
  then_receive("AB\n");
  then_at(10, 15, 30);
  then_type("Q");
  EXPECT_EQ(run(1000),
            "$---Monitor session started: 10:15:07---$\r\nAB\r\n"
            "\r\n$---Monitor session ended - user breaked: 10:15:30---$\r\n");
  EXPECT_EQ(row(9).substr(0, 3), "AB ") << "a line feed takes a cell and draws nothing";
  EXPECT_EQ(receive_window().shadow(9, 3), '\n');
  EXPECT_EQ(screen().cell(9, 1).fg, 14);
  EXPECT_EQ(row(4), std::string(80, ' ')) << "the waiting line goes with the first byte";
  EXPECT_EQ(row(7).substr(57, 12), "D S R       ");
}

// Whenever the loop runs out of input, what it stored is in the file, not in a buffer: a
// kill at that moment loses nothing.
TEST_F(MonitoringLoopTest, EverythingStoredIsInTheFileWhenTheLoopWaits) {
  auto file = [this] {
    std::ifstream in(capture_path_, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  std::string expected = "$---Monitor session started: 10:15:02---$\r\nAB\r\n";
  then_receive("AB\n");
  then([&] { EXPECT_EQ(file(), expected); });
  then_at(10, 16, 0);
  then_type("x");  // a pass at the new minute, then a wait
  then([&] { EXPECT_EQ(file(), expected += "\r\n$---time: 10:16:00---$\r\n"); });
  then_receive(std::string(3000, 'z'));
  then([&] { EXPECT_EQ(file(), expected += std::string(3000, 'z')); });
  then_type("q");
  run(100000);
}

// The next minute's deadline is set once for the minute: worked out again at every pass, it
// would move with each one, and every byte that comes alone would set the wake timer anew.
TEST_F(MonitoringLoopTest, TheNextMinutesDeadlineStaysWhereTheFirstPassSetIt) {
  int first_ms = -1;
  then_at(10, 15, 7);
  then_receive("A");
  then([&] { first_ms = program_waiter().timeout_ms(); });
  then([] { usleep(300'000); });
  then_receive("B");
  then([&] {
    const int now_ms = program_waiter().timeout_ms();
    EXPECT_GT(now_ms, 50'000) << "the minute's is the nearest deadline";
    EXPECT_LE(now_ms, first_ms - 250) << "the deadline moved with the pass";
  });
  then_at(10, 16, 0);
  then_type("x");  // a pass at the new minute, which sets the next one
  then([] { EXPECT_GT(program_waiter().timeout_ms(), 59'000); });
  then_type("q");
  run(1000);
}

// What the device delivers ahead of what is in the pty, marks and all.
std::deque<std::string> marked_reads;

ssize_t read_marked_first(int fd, void* into, size_t room) {
  if (marked_reads.empty()) return read(fd, into, room);
  const std::string bytes = marked_reads.front().substr(0, room);
  marked_reads.pop_front();
  std::memcpy(into, bytes.data(), bytes.size());
  return static_cast<ssize_t>(bytes.size());
}

TEST_F(MonitoringLoopTest, LineErrorsAreCountedOnTheirRowAndTheBytesStoredAsReceived) {
  install_device_reader(read_marked_first);
  then_receive("ok\n");
  then([this] { EXPECT_EQ(row(6), std::string(80, ' ')) << "a clean line has no error row"; });
  // A byte with a parity error, a break (its 0 byte), a received 0xFF (octal 377); one read
  // each, the last of which splits a mark. A byte in the pty wakes the loop to read them.
  then([] {
    marked_reads = {std::string("a\377\000b", 4), std::string("\377\000\000", 3),
                    std::string("\377\377c\377", 4), std::string("\000d", 2)};
  });
  then_receive("z");
  then([this] {
    EXPECT_EQ(row(6).substr(0, 52), "Line errors: parity 2  framing 0  break 1  overrun 0");
    EXPECT_EQ(screen().cell(6, 1).fg, 12);
  });
  then_type("q");
  const std::string file = run(100000);
  install_device_reader(nullptr);
  EXPECT_EQ(file, "$---Monitor session started: 10:15:02---$\r\nok\r\n" +
                      std::string("ab\000\377cdz", 7) +
                      "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n");
}

TEST_F(MonitoringLoopTest, LostLineIsShownAndMarkedOnlyWhileStoring) {
  then_receive("x");
  then_type("s");
  then_at(10, 15, 40);
  then([this] {
    line_.close_master();  // the device unplugged
  });
  then_hold_until([this] { return row(5) != std::string(80, ' '); });
  then([this] {
    EXPECT_EQ(row(5).substr(0, 24), "Line lost since 10:15:40");
    EXPECT_EQ(row(6), std::string(80, ' ')) << "a loss is no receive error";
    EXPECT_EQ(screen().cell(5, 1).fg, 12);
  });
  then_type("q");
  EXPECT_EQ(run(100000), "$---Monitor session started: 10:15:02---$\r\nx");
}

TEST_F(MonitoringLoopTest, MinuteChangesWriteTimeMarkersAndCountMinutes) {
  then_at(10, 16, 0);
  then_type("s");  // storing off: time markers are written all the same
  then_at(10, 17, 1);
  then_type("q");
  EXPECT_EQ(run(1000),
            "\r\n$---time: 10:16:00---$\r\n"
            "\r\n$---time: 10:17:01---$\r\n");
  EXPECT_EQ(row(7).substr(43, 2), "2 ");
  EXPECT_EQ(row(7).substr(9, 3), "   ") << "no received count before the 100th byte";
  EXPECT_EQ(row(7).substr(57, 12), "D           ");
}

TEST_F(MonitoringLoopTest, StoringOffAtTheFirstByteMeansNoSessionMarker) {
  then_type("S");
  then_receive("abc");
  then_type("S");
  then_receive("de");
  then_type("Q");
  EXPECT_EQ(run(1000), "de\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n");
  EXPECT_EQ(row(7).substr(57, 12), "D S R       ");
}

TEST_F(MonitoringLoopTest, CountsOnScreenAndCountMarkersInTheFile) {
  then_type("s");
  then_receive(std::string(150, 'a'));  // received but not stored
  then_type("s");
  then_receive(std::string(10000, 'b') + std::string(120, 'c'));
  then_type("Q");
  const std::string file = run(-1);
  EXPECT_EQ(file, std::string(10000, 'b') + "\r\n$---10150---$\r\n" + std::string(120, 'c') +
                      "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n");
  EXPECT_EQ(row(7).substr(9, 6), "10200 ") << "the count shown at its latest multiple of 100";
}

// Each count covers its whole field, so none leaves digits of what stood there before.
TEST_F(MonitoringLoopTest, CountsClearTheirFieldsOfOlderDigits) {
  set_text_position(7, 10);
  output_text("98765432109876543");
  set_text_position(7, 44);
  output_text("987654");
  then_receive(std::string(100, 'r'));
  then_at(10, 16, 0);
  then_type("Q");
  run(0);
  EXPECT_EQ(row(7).substr(9, 17), "100" + std::string(14, ' '));
  EXPECT_EQ(row(7).substr(43, 6), "1     ");
}

TEST_F(MonitoringLoopTest, MaximumStopsStoringAfterTheCountMarker) {
  then_receive(std::string(10005, 'm'));
  then_at(10, 16, 0);
  then_type("Q");
  const std::string file = run(10000);
  EXPECT_EQ(file, "$---Monitor session started: 10:15:02---$\r\n" + std::string(10000, 'm') +
                      "\r\n$---10000---$\r\n" + "\r\n$---time: 10:16:00---$\r\n" +
                      "\r\n$---Monitor session ended - max nr of chars (10005): 10:16:00---$\r\n");
  EXPECT_EQ(row(7).substr(57, 12), "D R         ");
}

TEST_F(MonitoringLoopTest, EndMarkerForms) {
  struct Case {
    const char* name;
    int64_t max_chars;
    std::function<void(MonitoringLoopTest&)> script;
    std::string file;
  };
  const Case cases[] = {
      {"nothing stored, maximum 0: the maximum counts as reached", 0,
       [](MonitoringLoopTest& t) { t.then_type("Q"); },
       "\r\n$---Monitor session ended - max nr of chars (0): 10:15:02---$\r\n"},
      {"no maximum at all (the command line's 0): nothing stored is a user break", -1,
       [](MonitoringLoopTest& t) { t.then_type("Q"); },
       "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n"},
      {"maximum 0: stored without limit", 0,
       [](MonitoringLoopTest& t) {
         t.then_receive("abc");
         t.then_type("Q");
       },
       "$---Monitor session started: 10:15:02---$\r\nabc"
       "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n"},
      {"a maximum beyond 32 bits is not its low 32 bits", (int64_t{1} << 32) + 2,
       [](MonitoringLoopTest& t) {
         t.then_receive("abc");
         t.then_type("Q");
       },
       "$---Monitor session started: 10:15:02---$\r\nabc"
       "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n"},
      {"storing off at Q: no end marker", 5,
       [](MonitoringLoopTest& t) {
         t.then_receive("xy");
         t.then_type("s");
         t.then_type("Q");
       },
       "$---Monitor session started: 10:15:02---$\r\nxy"},
      {"storing on again after the maximum, one more byte: user break", 2,
       [](MonitoringLoopTest& t) {
         t.then_receive("abc");
         t.then_type("S");
         t.then_receive("d");
         t.then_type("Q");
       },
       "$---Monitor session started: 10:15:02---$\r\nabd"
       "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n"},
      {"storing on again after the maximum, no byte: maximum form", 2,
       [](MonitoringLoopTest& t) {
         t.then_receive("abc");
         t.then_type("S");
         t.then_type("Q");
       },
       "$---Monitor session started: 10:15:02---$\r\nab"
       "\r\n$---Monitor session ended - max nr of chars (3): 10:15:02---$\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.script(*this);
    EXPECT_EQ(run(c.max_chars), c.file);
  }
}

// The ends a script asks for: a pattern of the received text, whether the text is stored or
// not, and the limits in time, each with its own end marker.
TEST_F(MonitoringLoopTest, PatternsAndLimitsEndTheLoopWithTheirMarkers) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* name;
    Texts until;
    Texts fail;
    int64_t timeout_ms;
    int64_t idle_ms;
    std::function<void(MonitoringLoopTest&)> script;
    LoopEnd end;
    std::string file;
  };
  const std::string started = "$---Monitor session started: 10:15:02---$\r\n";
  const Case cases[] = {
      {"a prompt without a line end ends it at once",
       {"login: "},
       {"panic"},
       0,
       0,
       [](MonitoringLoopTest& t) { t.then_receive("boot\r\nlogin: "); },
       LoopEnd::kPattern,
       started +
           "boot\r\r\nlogin: \r\n$---Monitor session ended - pattern matched: 10:15:02---$\r\n"},
      {"a pattern in text not stored",
       {},
       {"panic"},
       0,
       0,
       [](MonitoringLoopTest& t) {
         t.then_type("s");
         t.then_receive("Kernel panic\r\n");
       },
       LoopEnd::kPattern,
       ""},
      {"a silence after the last byte",
       {},
       {},
       0,
       50,
       [](MonitoringLoopTest& t) { t.then_receive("x"); },
       LoopEnd::kIdle,
       started + "x\r\n$---Monitor session ended - idle limit: 10:15:02---$\r\n"},
      {"the whole run's time, bytes or not",
       {"never"},
       {},
       300,
       60000,
       [](MonitoringLoopTest& t) { t.then_receive("y\n"); },
       LoopEnd::kTimeout,
       started + "y\r\n\r\n$---Monitor session ended - time limit: 10:15:02---$\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    PatternWatch patterns(c.until, c.fail);
    RunLimits limits(c.timeout_ms, c.idle_ms);
    c.script(*this);
    EXPECT_EQ(monitoring_loop(-1, false, {}, {&patterns, &limits}), c.end);
    EXPECT_TRUE(steps_.empty()) << "the loop ended before the script did";
    EXPECT_EQ(patterns.match().has_value(), c.end == LoopEnd::kPattern);
    capture_close();
    std::ifstream in(capture_path_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
  }
}

// The letter keys act in either case; an extended key is never read as the letter its scan
// code would be (F10 is 68, "D"; F9 67, "C"; Delete 83, "S"; Page Down 81, "Q").
TEST_F(MonitoringLoopTest, LetterKeysActAndExtendedKeysDoNothing) {
  then_receive("one");
  then_type("d");  // display off: not shown
  then_receive("two");
  then_type("\x1b[21~");  // F10: nothing, the display stays off
  then_receive("3");
  then_type("D");
  then_receive("4");
  then_type("\x1b[A");  // Up: nothing
  then([this] {
    EXPECT_EQ(row(9).substr(0, 5), "one4 ");
    EXPECT_EQ(row(7).substr(57, 12), "D S R       ");
    terminal.type("\x1b[20~");  // F9: no clear
  });
  then([this] {
    EXPECT_EQ(row(9).substr(0, 4), "one4");
    terminal.type("\x1b[3~");  // Delete: storing stays on
  });
  then_type("\x1b[6~");  // Page Down: the loop goes on
  then_receive("5");
  then([this] {
    EXPECT_EQ(row(9).substr(0, 5), "one45");
    EXPECT_EQ(row(7).substr(57, 12), "D S R       ");
    terminal.type("C");
  });
  then([this] {
    EXPECT_EQ(row(9), std::string(80, ' '));
    terminal.type("s");  // storing off
  });
  then_receive("6");
  then_type("q");
  EXPECT_EQ(run(1000), "$---Monitor session started: 10:15:02---$\r\nonetwo345");
  EXPECT_EQ(row(9).substr(0, 2), "6 ");
  EXPECT_EQ(row(7).substr(57, 12), "D R         ");
}

// The hex view with its key both ways and the clear key, and one stamp for a line that
// never ends.
TEST_F(MonitoringLoopTest, ViewsSwitchOnACleanWindowAndTheFileGetsItsStamps) {
  then_receive("0123456789abcdefXY");
  then([this] {
    EXPECT_EQ(row(9).substr(0, 17), "           0  30 ");
    EXPECT_EQ(row(10).substr(0, 20), "          16  58 59 ");
    terminal.type("c");
  });
  then_receive("Z");
  then([this] {
    EXPECT_EQ(row(9).substr(0, 22), "          16        5A");
    EXPECT_EQ(row(10), std::string(80, ' '));
    terminal.type("x");
  });
  then_receive("hello");
  then([this] {
    EXPECT_EQ(row(9).substr(0, 6), "hello ");
    terminal.type("X");
  });
  then_receive("!");
  then_type("Q");
  MonitoringViews views;
  views.hex = true;
  views.stamped_lines = StampedLines::kLineEnds;
  EXPECT_EQ(run(1000, views),
            "$---Monitor session started: 10:15:02---$\r\n[10:15:02.000] 0123456789abcdefXYZhello!"
            "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n");
  // The 25th byte: its row's ninth, after a wider gap in the middle.
  EXPECT_EQ(row(9).substr(0, 41), "          16" + std::string(27, ' ') + "21");
  EXPECT_EQ(row(9)[64 + 8], '!');
}

TEST_F(MonitoringLoopTest, WithLinesTheHexKeySwitchesToTheLineView) {
  then_receive("ab\r\ncd");
  then([this] {
    EXPECT_EQ(row(9).substr(0, 28), "           0  61 62 0D 0A 63");
    terminal.type("X");
  });
  then_receive("\r\nef\r\ngh");
  then_type("Q");
  MonitoringViews views;
  views.text = true;
  views.hex = true;
  run(1000, views);
  // A clean window: the line end of the line begun in the hex view opens the second row.
  EXPECT_EQ(row(9), std::string(80, ' '));
  EXPECT_EQ(row(10).substr(0, 3), "ef ");
  EXPECT_EQ(row(11).substr(0, 3), "gh ");
}

// Two lines, COM1 as A and COM2 as B, read as a run with several reads them.
class SeveralLinesLoopTest : public MonitoringLoopTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(second_.ok()) << second_.error();
    setenv("QUERN_COM2", second_.slave_path().c_str(), 1);
    MonitoringLoopTest::SetUp();
    PortSettings second = port_settings;
    second.port = 2;
    ASSERT_EQ(open_port(second), 0) << serial_failure_reason();
    // A step waits until the loop has taken what it wrote on either line.
    terminal.on_idle = [this](FakeTerminal&) {
      pollfd in_flight{second_.slave(), POLLIN, 0};
      if (second_.master() >= 0 && poll(&in_flight, 1, 20) > 0) return;
      next_step();
    };
    views_.lines = {{1, "A"}, {2, "B"}};
    views_.text = true;
  }
  void TearDown() override {
    PortSettings second = port_settings;
    second.port = 2;
    close_port(second);
    MonitoringLoopTest::TearDown();
    unsetenv("QUERN_COM2");
  }

  // The next steps wait until the loop has read them.
  void then_receive_on_b(std::string bytes) {
    then([this, bytes] { ASSERT_TRUE(second_.write_all(bytes, 1000)); });
    then_hold_until([this] { return second_.waiting_at_slave() == 0; });
  }
  std::vector<std::string> window_rows() {
    std::vector<std::string> rows;
    for (int16_t r = 9; r <= 22; ++r) {
      std::string text = row(r);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) rows.push_back(text);
    }
    return rows;
  }

  PtyPair second_{PtyPair::Setup{.raw = false, .keep_slave = true}};
  MonitoringViews views_;
};

TEST_F(SeveralLinesLoopTest, BytesOfTwoLinesAreTakenInTheirOrderAndToldApart) {
  then_receive_on_b(std::string(17, 'b'));
  then_receive("a");
  then([this] {
    EXPECT_EQ(row(9).substr(0, 17), "B          0  62 ") << "hex rows of each line's own bytes";
    EXPECT_EQ(row(10).substr(0, 17), "B         16  62 ");
    EXPECT_EQ(row(11).substr(0, 17), "A          0  61 ");
    terminal.type("x");
  });
  then_receive("REQ 1\r\n");
  then_receive_on_b("ANS 1\r\n");
  then_receive("hello wor");
  then_receive_on_b("xyz\n");
  then_receive("ld\n");
  then([this] {
    EXPECT_EQ(window_rows(),
              (std::vector<std::string>{"A REQ 1", "B ANS 1", "A hello wor", "B xyz", "A ld"}));
    EXPECT_EQ(screen().cell(10, 3).fg, 10) << "B's text in B's colour";
  });
  then_type("q");
  views_.hex = true;
  EXPECT_EQ(run(1000, views_),
            "$---Monitor session started: 10:15:02---$\r\n\r\n$---Line B---$\r\n" +
                std::string(17, 'b') +
                "\r\n$---Line A---$\r\naREQ 1\r\r\n\r\n$---Line B---$\r\nANS 1\r\r\n"
                "\r\n$---Line A---$\r\nhello wor\r\n$---Line B---$\r\nxyz\r\n"
                "\r\n$---Line A---$\r\nld\r\n"
                "\r\n$---Monitor session ended - user breaked: 10:15:02---$\r\n");
  EXPECT_EQ(row(7).substr(9, 3), "   ") << "63 bytes received on both: no count shown yet";
}

TEST_F(SeveralLinesLoopTest, OneLineLostLeavesTheOtherRunningAndItsRowsNameIt) {
  install_device_reader(read_marked_first);
  then_receive("a1");
  then_at(10, 15, 40);
  then([this] { second_.close_master(); });
  then_hold_until([this] { return row(5) != std::string(80, ' '); });
  then([this] {
    EXPECT_EQ(row(5).substr(0, 21), "B lost since 10:15:40");
    // A byte with a parity error on A.
    marked_reads = {std::string("e\377\000r", 4)};
  });
  then_receive("a2");
  then([this] { EXPECT_EQ(row(6).substr(0, 24), "Line errors: A: parity 1"); });
  then_type("q");
  const std::string file = run(100000, views_);
  install_device_reader(nullptr);
  EXPECT_EQ(file,
            "$---Monitor session started: 10:15:02---$\r\n\r\n$---Line A---$\r\na1"
            "\r\n$---Line B lost: 10:15:40---$\r\nera2"
            "\r\n$---Monitor session ended - user breaked: 10:15:40---$\r\n");
  EXPECT_EQ(window_rows(), std::vector<std::string>{"A a1era2"});
}

}  // namespace
}  // namespace quern
