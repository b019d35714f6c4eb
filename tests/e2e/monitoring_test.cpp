// The monitoring loop of whole runs: the command keys as terminals send them, the receive window
// filling and scrolling, the maximum, storing switched off, the minute change, and a line that
// keeps sending.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

const std::string kStarted = "$---Monitor session started: ##:##:##---$\r\n";
const std::string kUserBreak = "\r\n$---Monitor session ended - user breaked: ##:##:##---$\r\n";

class MonitoringTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("com1"));
    ASSERT_TRUE(line_);
  }

  void start(const std::string& term = "xterm-256color", const std::string& fake_time = "",
             const std::string& port = "", bool as_job = false) {
    RunOptions options;
    options.as_job = as_job;
    options.working_dir = dir_.path();
    options.env = {
        {"QUERN_COM1", port.empty() ? line_->path() : port}, {"TZ", "UTC"}, {"TERM", term}};
    options.fake_time = fake_time;
    options.separate_stderr = true;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
  }

  void go_ahead(std::string_view key = "k") {
    ASSERT_TRUE(run_->wait_for_text(4, kGoAhead));
    ASSERT_TRUE(run_->wait_for_raw_input());
    ASSERT_TRUE(run_->type(key));
    ASSERT_TRUE(run_->wait_for_text(4, kNamePrompt));
  }

  // Answers both questions and, unless the line is already sending (the first byte takes the
  // waiting text away, possibly before it can be seen), waits for the loop to listen.
  void answer(const std::string& name, const std::string& maximum, bool line_quiet = true) {
    ASSERT_TRUE(run_->type(name + "\r"));
    ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
    ASSERT_TRUE(run_->type(maximum + "\r"));
    if (line_quiet) {
      ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
    }
  }

  // The clock starts early in a minute, so that no minute's marker falls into the file.
  void monitor(const std::string& term = "xterm-256color", const std::string& maximum = "100000") {
    ASSERT_NO_FATAL_FAILURE(start(term, "@2026-12-22 14:03:05"));
    ASSERT_NO_FATAL_FAILURE(go_ahead());
    ASSERT_NO_FATAL_FAILURE(answer("cap.txt", maximum));
  }

  std::string status_field() const {
    const std::string row = run_->screen_row(7);
    return row.size() > 57 ? row.substr(57) : "";
  }

  testing::AssertionResult wait_for_status(const std::string& letters) {
    return run_->wait_for([&] { return status_field() == letters; },
                          "status field \"" + letters + "\"");
  }

  testing::AssertionResult wait_for_row(int row, const std::string& text) {
    return run_->wait_for([&] { return run_->screen_row(row) == text; },
                          "row " + std::to_string(row) + " to be \"" + text + "\"");
  }

  // The received count on row 7, or -1 while none is shown.
  long shown_count() const {
    const std::string row = run_->screen_row(7);
    if (row.size() < 10 || row[9] < '0' || row[9] > '9') return -1;
    return std::strtol(row.c_str() + 9, nullptr, 10);
  }

  void expect_exit(int code) {
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << "still running\n" << run_->screen_dump();
    EXPECT_EQ(*status, code) << describe(*status) << "\n" << run_->screen_dump();
    EXPECT_TRUE(run_->modes_restored());
  }

  void quit(std::string_view key = "Q") {
    ASSERT_TRUE(run_->type(key));
    ASSERT_NO_FATAL_FAILURE(expect_exit(0));
    EXPECT_EQ(run_->screen_row(1), "Bye...") << run_->screen_dump();
  }

  // The capture file matches pattern, each '#' a digit of a time or count.
  void expect_capture(const std::string& pattern, const std::string& name = "cap.txt") {
    const auto capture = read_file(dir_.file(name));
    ASSERT_TRUE(capture) << name << " missing";
    EXPECT_TRUE(fits(*capture, pattern)) << "file:    " << testing::PrintToString(*capture)
                                         << "\nwanted:  " << testing::PrintToString(pattern);
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

enum class Effect { kClear, kDisplay, kStore, kQuit, kNothing };

struct KeyCase {
  const char* name;
  const char* term;
  const char* keys;
  Effect effect;
};

class MonitoringKeyTest : public MonitoringTest, public testing::WithParamInterface<KeyCase> {};

// Each case starts with HELLO received, shown and stored.
TEST_P(MonitoringKeyTest, KeyActsOnWindowStatusAndFile) {
  const KeyCase& key = GetParam();
  ASSERT_NO_FATAL_FAILURE(monitor(key.term));
  ASSERT_TRUE(line_->write("HELLO"));
  ASSERT_TRUE(wait_for_row(9, "HELLO"));
  ASSERT_TRUE(wait_for_status("D S R"));

  switch (key.effect) {
    case Effect::kClear:
      ASSERT_TRUE(run_->type(key.keys));
      ASSERT_TRUE(wait_for_row(9, ""));
      EXPECT_EQ(status_field(), "D S R");
      // The window starts again at its top left.
      ASSERT_TRUE(line_->write("X"));
      ASSERT_TRUE(wait_for_row(9, "X"));
      ASSERT_NO_FATAL_FAILURE(quit());
      expect_capture(kStarted + "HELLOX" + kUserBreak);
      break;

    case Effect::kDisplay:
      ASSERT_TRUE(run_->type(key.keys));
      ASSERT_TRUE(wait_for_status("S R"));
      // Received (the count reaches 100) but neither shown nor kept by the window.
      ASSERT_TRUE(line_->write(std::string(95, 'z')));
      ASSERT_TRUE(run_->wait_for_text(7, "# RxChr: 100"));
      EXPECT_EQ(run_->screen_row(9), "HELLO");
      ASSERT_TRUE(run_->type(key.keys));
      ASSERT_TRUE(wait_for_status("D S R"));
      ASSERT_TRUE(line_->write("Y"));
      ASSERT_TRUE(wait_for_row(9, "HELLOY"));
      EXPECT_EQ(run_->screen_row(10), "");
      ASSERT_NO_FATAL_FAILURE(quit());
      expect_capture(kStarted + "HELLO" + std::string(95, 'z') + "Y" + kUserBreak);
      break;

    case Effect::kStore:
      ASSERT_TRUE(run_->type(key.keys));
      ASSERT_TRUE(wait_for_status("D R"));
      ASSERT_TRUE(line_->write("CD"));
      ASSERT_TRUE(wait_for_row(9, "HELLOCD"));
      ASSERT_TRUE(run_->type(key.keys));
      ASSERT_TRUE(wait_for_status("D S R"));
      ASSERT_TRUE(line_->write("EF"));
      ASSERT_TRUE(wait_for_row(9, "HELLOCDEF"));
      ASSERT_TRUE(run_->type(key.keys));
      ASSERT_TRUE(wait_for_status("D R"));
      ASSERT_NO_FATAL_FAILURE(quit());
      // Storing off at Q and the maximum not reached: no end marker.
      expect_capture(kStarted + "HELLOEF");
      break;

    case Effect::kQuit:
      ASSERT_NO_FATAL_FAILURE(quit(key.keys));
      expect_capture(kStarted + "HELLO" + kUserBreak);
      break;

    case Effect::kNothing:
      // D after the key shows when the key has been dealt with: keys are taken in order.
      ASSERT_TRUE(run_->type(std::string(key.keys) + "D"));
      ASSERT_TRUE(wait_for_status("S R"));
      EXPECT_EQ(run_->screen_row(9), "HELLO");
      ASSERT_NO_FATAL_FAILURE(quit());
      expect_capture(kStarted + "HELLO" + kUserBreak);
      break;
  }
}

// Extended keys act by their scan code: F9 67 "C", F10 68 "D", Delete 83 "S", Page Down 81 "Q".
// The other keys' scan codes match no command. Sequences that end in a command letter, such as
// ESC [ C or ESC O Q, show that a sequence is never read as its letters.
const KeyCase kKeyCases[] = {
    {"LetterC", "xterm-256color", "C", Effect::kClear},
    {"LetterLowerC", "xterm-256color", "c", Effect::kClear},
    {"LetterD", "xterm-256color", "D", Effect::kDisplay},
    {"LetterLowerD", "xterm-256color", "d", Effect::kDisplay},
    {"LetterS", "xterm-256color", "S", Effect::kStore},
    {"LetterLowerS", "xterm-256color", "s", Effect::kStore},
    {"LetterQ", "xterm-256color", "Q", Effect::kQuit},
    {"LetterLowerQ", "xterm-256color", "q", Effect::kQuit},
    {"OtherLetter", "xterm-256color", "x", Effect::kNothing},
    // Extended keys are never the letters of their scan codes (F9 67 "C", F10 68 "D",
    // Delete 83 "S", Page Down 81 "Q").
    {"XtermF9", "xterm-256color", "\x1b[20~", Effect::kNothing},
    {"XtermF10", "xterm-256color", "\x1b[21~", Effect::kNothing},
    {"XtermDelete", "xterm-256color", "\x1b[3~", Effect::kNothing},
    {"XtermPageDown", "xterm-256color", "\x1b[6~", Effect::kNothing},
    {"XtermUp", "xterm-256color", "\x1b[A", Effect::kNothing},
    {"XtermDown", "xterm-256color", "\x1b[B", Effect::kNothing},
    {"XtermRight", "xterm-256color", "\x1b[C", Effect::kNothing},
    {"XtermLeft", "xterm-256color", "\x1b[D", Effect::kNothing},
    {"XtermApplicationRight", "xterm-256color", "\x1bOC", Effect::kNothing},
    {"XtermF2", "xterm-256color", "\x1bOQ", Effect::kNothing},
    {"LinuxF9", "linux", "\x1b[20~", Effect::kNothing},
    {"LinuxF10", "linux", "\x1b[21~", Effect::kNothing},
    {"LinuxDelete", "linux", "\x1b[3~", Effect::kNothing},
    {"LinuxPageDown", "linux", "\x1b[6~", Effect::kNothing},
    {"LinuxF1", "linux", "\x1b[[A", Effect::kNothing},
    {"LinuxF2", "linux", "\x1b[[B", Effect::kNothing},
    {"LinuxF3", "linux", "\x1b[[C", Effect::kNothing},
    {"LinuxF4", "linux", "\x1b[[D", Effect::kNothing},
    {"LinuxF5", "linux", "\x1b[[E", Effect::kNothing},
    {"LinuxInsert", "linux", "\x1b[2~", Effect::kNothing},
    {"LinuxDown", "linux", "\x1b[B", Effect::kNothing},
};

INSTANTIATE_TEST_SUITE_P(Keys, MonitoringKeyTest, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& key) {
                           return std::string(key.param.name);
                         });

struct GoAheadCase {
  const char* name;
  const char* term;
  const char* keys;
  const char* typed;  // what the scan code types into the file-name field
};

class GoAheadKeyTest : public MonitoringTest, public testing::WithParamInterface<GoAheadCase> {};

// The go-ahead takes only the first code of an extended key; the file-name field reads the scan
// code as a character.
TEST_P(GoAheadKeyTest, ScanCodeOfTheGoAheadKeyIsTypedIntoTheFileName) {
  const GoAheadCase& key = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(key.term));
  ASSERT_NO_FATAL_FAILURE(go_ahead(key.keys));
  // A frame may reach the terminal in pieces: the cursor is placed at its end.
  ASSERT_TRUE(run_->wait_for(
      [&] { return run_->cell(4, 38).glyph == key.typed && run_->cursor() == std::pair(4, 39); },
      "the scan code typed into the field"));
  ASSERT_NO_FATAL_FAILURE(answer("x", "10"));
  ASSERT_NO_FATAL_FAILURE(quit());
  const std::string name = std::string(key.typed) + "x";
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{name});
  expect_capture(kUserBreak, name);
}

INSTANTIATE_TEST_SUITE_P(Keys, GoAheadKeyTest,
                         testing::Values(GoAheadCase{"XtermF1", "xterm-256color", "\x1bOP", ";"},
                                         GoAheadCase{"LinuxF1", "linux", "\x1b[[A", ";"},
                                         GoAheadCase{"LinuxF5", "linux", "\x1b[[E", "?"}),
                         [](const testing::TestParamInfo<GoAheadCase>& key) {
                           return std::string(key.param.name);
                         });

// Row r of the window filled with one letter per row, A at row 9; the last cell is '!'.
std::string full_window() {
  std::string bytes;
  for (int row = 0; row < 14; ++row) bytes += std::string(80, static_cast<char>('A' + row));
  bytes.back() = '!';
  return bytes;
}

TEST_F(MonitoringTest, WindowFillsWithoutScrollingAndScrollsAtTheNextCharacter) {
  ASSERT_NO_FATAL_FAILURE(monitor());
  const std::string window = full_window();
  ASSERT_TRUE(line_->write(window));
  ASSERT_TRUE(run_->wait_for([&] { return run_->cell(22, 80).glyph == "!"; },
                             "the 1120th character at row 22, column 80"));
  for (int row = 9; row <= 22; ++row) {
    EXPECT_EQ(run_->screen_row(row), window.substr(static_cast<size_t>(row - 9) * 80, 80))
        << "row " << row << "\n"
        << run_->screen_dump();
  }
  EXPECT_EQ(run_->cell(22, 80).fg, kYellow);
  EXPECT_EQ(run_->screen_row(8), rule_line());
  EXPECT_EQ(run_->screen_row(23), rule_line());
  EXPECT_TRUE(run_->wait_for_text(7, "# RxChr: 1100"));

  ASSERT_TRUE(line_->write("*"));
  ASSERT_TRUE(wait_for_row(22, "*"));
  for (int row = 9; row <= 21; ++row) {
    EXPECT_EQ(run_->screen_row(row), window.substr(static_cast<size_t>(row - 8) * 80, 80))
        << "row " << row << "\n"
        << run_->screen_dump();
  }
  EXPECT_EQ(run_->cell(22, 1).fg, kYellow);
  EXPECT_EQ(run_->screen_row(23), rule_line());
  EXPECT_EQ(run_->screen_row(7).substr(0, 13), "# RxChr: 1100");

  ASSERT_NO_FATAL_FAILURE(quit());
  expect_capture(kStarted + window + "*" + kUserBreak);
}

// The window's rows 9-22 for bytes received from a clear window, as a teletype lays them
// down: a zero, CR or LF takes a blank cell, and once full the window moves up a row at the
// byte after its last cell. Trailing blanks removed, as screen_row gives them.
std::vector<std::string> teletype(const std::string& bytes) {
  std::vector<std::string> rows(14, std::string(80, ' '));
  size_t row = 0;
  size_t column = 0;
  for (const char byte : bytes) {
    if (row == 14) {
      rows.erase(rows.begin());
      rows.emplace_back(80, ' ');
      row = 13;
    }
    if (byte != '\0' && byte != '\r' && byte != '\n') rows[row][column] = byte;
    if (++column == 80) {
      column = 0;
      ++row;
    }
  }
  for (std::string& text : rows) text.erase(text.find_last_not_of(' ') + 1);
  return rows;
}

// Ordinary text lines with CR LF ends: once the window scrolls, every row still shows
// exactly the cells it showed before, one row higher.
TEST_F(MonitoringTest, TextLinesScrollAsTheyWereShown) {
  ASSERT_NO_FATAL_FAILURE(monitor());
  std::string lines;
  for (int i = 1; i <= 40; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "LINE%04d-abcdefghijklmnopqrstuvwxyz\r\n", i);
    lines += line;
  }
  ASSERT_TRUE(line_->write(lines));
  const std::vector<std::string> expected = teletype(lines);
  ASSERT_TRUE(run_->wait_for(
      [&] {
        for (int row = 9; row <= 22; ++row) {
          if (run_->screen_row(row) != expected[static_cast<size_t>(row - 9)]) return false;
        }
        return true;
      },
      "the window as a teletype shows it"))
      << run_->screen_dump();
  EXPECT_NE(run_->find_row("LINE0040-abcdefghijklmnopqrstuvwxyz"), 0);
  ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(MonitoringTest, MaximumReachedStopsStoringButNotShowingOrCounting) {
  ASSERT_NO_FATAL_FAILURE(monitor("xterm-256color", "50"));
  std::string bytes;
  for (int i = 0; i < 80; ++i) bytes += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(line_->write(bytes));
  ASSERT_TRUE(wait_for_row(9, bytes));
  EXPECT_EQ(status_field(), "D R");
  ASSERT_NO_FATAL_FAILURE(quit());
  expect_capture(kStarted + bytes.substr(0, 50) +
                 "\r\n$---Monitor session ended - max nr of chars (80): ##:##:##---$\r\n");
}

// The fake clock starts a few seconds before 14:04; it may run up to a second behind.
TEST_F(MonitoringTest, MinuteChangeWritesTheTimeMarkerAndCountsAMinute) {
  ASSERT_NO_FATAL_FAILURE(start("xterm-256color", "@2026-12-22 14:03:55"));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer("cap.txt", "1000"));
  ASSERT_TRUE(line_->write("AB"));
  ASSERT_TRUE(wait_for_row(9, "AB"));
  EXPECT_EQ(run_->screen_row(7), "# RxChr:                  Runtime minutes:       Status: D S R");

  // Nothing arrives meanwhile: the idle loop must wake for the minute by itself.
  ASSERT_TRUE(run_->wait_for_text(7, "Runtime minutes: 1 ", std::chrono::seconds(20)));
  EXPECT_EQ(run_->screen_row(7), "# RxChr:                  Runtime minutes: 1     Status: D S R");
  ASSERT_TRUE(line_->write("CD"));
  ASSERT_TRUE(wait_for_row(9, "ABCD"));
  ASSERT_NO_FATAL_FAILURE(quit());

  const std::string started = "$---Monitor session started: 14:03:5#---$\r\n";
  const std::string marker = "\r\n$---time: 14:04:0#---$\r\n";
  const std::string ended = "\r\n$---Monitor session ended - user breaked: 14:04:##---$\r\n";
  expect_capture(started + "AB" + marker + "CD" + ended);
}

TEST_F(MonitoringTest, GeneratedReadingsKeepArrivingWithTheDisplayOff) {
  const auto tool = SerialLine::run_tool(line_dir_.file("instrument"), {"--generate"},
                                         line_dir_.file("tool.log"));
  ASSERT_TRUE(tool);
  ASSERT_NO_FATAL_FAILURE(start("xterm-256color", "", tool->path()));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer("cap.txt", "1000000", /*line_quiet=*/false));

  ASSERT_TRUE(run_->wait_for([&] { return shown_count() >= 100; }, "a received count"));
  const long first = shown_count();
  ASSERT_TRUE(run_->wait_for([&] { return shown_count() > first; }, "the count to grow"));
  EXPECT_EQ(status_field(), "D S R");

  ASSERT_TRUE(run_->type("dc"));
  ASSERT_TRUE(wait_for_status("S R"));
  auto window_empty = [&] {
    for (int row = 9; row <= 22; ++row) {
      if (!run_->screen_row(row).empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(run_->wait_for(window_empty, "the window cleared"));
  const long cleared_at = shown_count();
  ASSERT_TRUE(run_->wait_for([&] { return shown_count() >= cleared_at + 200; },
                             "the count to grow with the display off"));
  EXPECT_TRUE(window_empty()) << run_->screen_dump();

  ASSERT_TRUE(run_->type("D"));
  ASSERT_TRUE(run_->wait_for([&] { return !run_->screen_row(9).empty(); }, "readings shown"));
  const long last = shown_count();
  ASSERT_NO_FATAL_FAILURE(quit());

  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  ASSERT_TRUE(fits(capture->substr(0, kStarted.size()), kStarted))
      << testing::PrintToString(capture->substr(0, 100));
  ASSERT_GE(capture->size(), kStarted.size() + kUserBreak.size());
  const size_t body_size = capture->size() - kStarted.size() - kUserBreak.size();
  EXPECT_TRUE(fits(capture->substr(kStarted.size() + body_size), kUserBreak))
      << testing::PrintToString(capture->substr(kStarted.size() + body_size));
  // Every byte counted was stored; each stored line feed takes two bytes in the file.
  const std::string body = capture->substr(kStarted.size(), body_size);
  const auto line_feeds = static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
  EXPECT_GE(static_cast<long>(body.size() - line_feeds), last);
  EXPECT_NE(body.find(" OK\r\r\n"), std::string::npos);
}

// The terminal stops reading for ten seconds (a stalled connection, a paused terminal) while
// the line streams at 11520 bytes/s, 115200 baud: the line is read and stored all the while,
// the kernel never holds more than a few KiB of it, and once the terminal reads again it
// shows the screen as it is then.
TEST_F(MonitoringTest, ATerminalThatDoesNotReadNeverHoldsUpTheLine) {
  ASSERT_NO_FATAL_FAILURE(start("xterm-256color", "@2026-12-22 14:03:10"));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer("cap.txt", "0"));
  ASSERT_GE(line_->queued(), 0);
  std::string data;
  for (int i = 0; data.size() < 115200; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "L%06d abcdefghijklmnopqrstuvwxyz0123456789\r", i);
    data += line;
  }
  data.resize(115200);
  run_->pause_output(true);
  long most_queued = 0;
  const auto started = std::chrono::steady_clock::now();
  for (size_t sent = 0; sent < data.size(); sent += 115) {
    // A line the program no longer reads would soon block the writer: stop before that.
    most_queued = std::max(most_queued, line_->queued());
    if (most_queued > 2048) break;
    ASSERT_TRUE(line_->write(std::string_view(data).substr(sent, 115)));
    std::this_thread::sleep_until(started + milliseconds(10 * (sent / 115 + 1)));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  run_->pause_output(false);
  ASSERT_LE(most_queued, 2048) << "bytes waiting in the line";
  EXPECT_LT(took, milliseconds(11500)) << "the line held the sender back";

  const std::vector<std::string> expected = teletype(data);
  ASSERT_TRUE(run_->wait_for(
      [&] {
        for (int row = 9; row <= 22; ++row) {
          if (run_->screen_row(row) != expected[static_cast<size_t>(row - 9)]) return false;
        }
        return run_->screen_row(7).starts_with("# RxChr: 115200");
      },
      "the screen as it is now"))
      << run_->screen_dump();
  ASSERT_NO_FATAL_FAILURE(quit());
  std::string stored = kStarted;
  for (size_t at = 0; at < data.size(); at += 10000) {
    stored += data.substr(at, 10000);
    if (at + 10000 <= data.size()) stored += "\r\n$---" + std::to_string(at + 10000) + "---$\r\n";
  }
  expect_capture(stored + kUserBreak);
}

// Stopped (kill -TSTP, as a job-control shell does), the program hands the terminal back as
// it found it; continued, it takes raw input again and draws the whole screen anew over what
// the shell wrote meanwhile. At a question and while monitoring.
TEST_F(MonitoringTest, StopAndContinueHandTheTerminalBackAndTakeItAgain) {
  const auto stop_and_continue = [&](const std::string& row_4) {
    ASSERT_TRUE(run_->signal(SIGTSTP));
    ASSERT_TRUE(run_->wait_for([&] { return run_->state() == 'T'; }, "the program stopped"));
    EXPECT_TRUE(same_modes(run_->modes_before(), run_->modes_now()))
        << describe_modes(run_->modes_now());
    EXPECT_TRUE(run_->wait_for([&] { return run_->cursor_visible(); }, "the cursor shown"));
    run_->scribble("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped   quern\r\n$ fg\r\n");
    ASSERT_TRUE(run_->signal(SIGCONT));
    ASSERT_TRUE(run_->wait_for_raw_input());
    // Down to the last rows: the terminal may be read while the frame is on its way.
    ASSERT_TRUE(run_->wait_for(
        [&] {
          return run_->screen_row(4) == row_4 && run_->find_row("Stopped") == 0 &&
                 !run_->screen_row(23).empty();
        },
        "the screen drawn again"))
        << run_->screen_dump();
    EXPECT_EQ(run_->screen_row(1), kBanner);
    EXPECT_EQ(run_->screen_row(23), rule_line());
  };

  ASSERT_NO_FATAL_FAILURE(start("xterm-256color", "", "", true));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(stop_and_continue(kNamePrompt));
  ASSERT_TRUE(run_->type("cap.txt\r"));  // keys one by one, not a line
  ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
  ASSERT_TRUE(run_->type("100\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));

  ASSERT_TRUE(line_->write("HELLO"));
  ASSERT_TRUE(wait_for_row(9, "HELLO"));
  ASSERT_NO_FATAL_FAILURE(stop_and_continue(""));
  EXPECT_EQ(run_->screen_row(9), "HELLO");
  ASSERT_TRUE(line_->write(" WORLD"));
  ASSERT_TRUE(wait_for_row(9, "HELLO WORLD"));
  ASSERT_NO_FATAL_FAILURE(quit());
  expect_capture(kStarted + "HELLO WORLD" + kUserBreak);
}

// Without a shell to wait for it, the kernel drops the stop: the program, which has handed the
// terminal back already, takes it again at once and goes on.
TEST_F(MonitoringTest, AStopThatNeverComesLeavesTheProgramAtWork) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_TRUE(run_->signal(SIGTSTP));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_NE(run_->state(), 'T');
  ASSERT_TRUE(run_->wait_for_raw_input());
  ASSERT_TRUE(run_->type("cap.txt\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt)) << run_->screen_dump();
  ASSERT_TRUE(run_->type("\x1b"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(0));
}

}  // namespace
}  // namespace quern
