// Whole runs with the other views of the window and with stamped capture lines: the hex view
// and its switch key while the line streams, the line view, and the stamps' times as bytes
// arrive at known moments, under a moved clock.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "harness.h"
#include "screen_texts.h"
#include "unattended_run.h"

namespace quern {
namespace {

const std::string kStarted = "$---Monitor session started: ##:##:##---$\r\n";
const std::string kUserBreak = "\r\n$---Monitor session ended - user breaked: ##:##:##---$\r\n";
const std::string kStamp = "[##:##:##.###] ";

class ViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("com1"));
    ASSERT_TRUE(line_);
  }

  // The clock starts early in a minute unless a test says otherwise, so that no time marker
  // falls into a run that expects none.
  void start(std::vector<std::string> args, const std::string& fake_time = "@2026-12-22 14:03:05") {
    RunOptions options;
    options.working_dir = dir_.path();
    args.insert(args.end(), {"-c", "cap.txt", line_->path()});
    options.args = args;
    options.env = {{"TZ", "UTC"}};
    options.fake_time = fake_time;
    options.separate_stderr = true;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting)) << run_->error_output();
    ASSERT_TRUE(run_->wait_for_raw_input());
  }

  void quit() {
    ASSERT_TRUE(run_->type("Q"));
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << "still running\n" << run_->screen_dump();
    EXPECT_EQ(*status, 0) << describe(*status) << "\n" << run_->error_output();
    EXPECT_TRUE(run_->modes_restored());
  }

  std::string capture(const char* name = "cap.txt") const {
    return read_file(dir_.file(name)).value_or("(missing)");
  }

  void expect_capture(const std::string& pattern, const char* name = "cap.txt") {
    EXPECT_TRUE(fits(capture(name), pattern))
        << "file:    " << testing::PrintToString(capture(name))
        << "\nwanted:  " << testing::PrintToString(pattern);
  }

  // The received count on row 7, or -1 while none is shown.
  long shown_count() const {
    const std::string row = run_->screen_row(7);
    if (row.size() < 10 || row[9] < '0' || row[9] > '9') return -1;
    return std::strtol(row.c_str() + 9, nullptr, 10);
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

// Whether a window row is a hex row whose pairs and glyphs agree and whose offset is a
// multiple of 16; gives the offset through first.
bool is_hex_row(const std::string& row, long& first) {
  static const char* const kDigits = "0123456789ABCDEF";
  if (row.size() < 14 || row.find_first_not_of(' ') >= 12) return false;
  first = std::strtol(row.substr(0, 12).c_str(), nullptr, 10);
  if (first % 16 != 0) return false;
  const std::string glyphs = row.size() > 64 ? row.substr(64) : "";
  for (int i = 0; i < 16; ++i) {
    const size_t at = static_cast<size_t>(14 + 3 * i + (i >= 8 ? 1 : 0));
    const std::string pair = row.size() >= at + 2 ? row.substr(at, 2) : "  ";
    if (pair == "  ") continue;
    const auto byte =
        static_cast<unsigned char>(i < static_cast<int>(glyphs.size()) ? glyphs[i] : ' ');
    if (pair != std::string{kDigits[byte >> 4], kDigits[byte & 15]}) return false;
  }
  return true;
}

// Letters in the line's order, as the cell view shows a stream of them.
bool is_letter_run(const std::string& row) {
  if (row.size() < 2) return false;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] < 'A' || row[i] > 'Z') return false;
    if (i > 0 && row[i] != 'A' + (row[i - 1] - 'A' + 1) % 26) return false;
  }
  return true;
}

TEST_F(ViewsTest, HexViewAndItsKeySwitchBothWaysWhileTheLineStreams) {
  ASSERT_NO_FATAL_FAILURE(start({"--hex"}));
  EXPECT_EQ(run_->screen_row(24), kKeyLine + "  X - Hex");

  // Letters in their order, a slice every few milliseconds, until the test has seen enough.
  std::atomic<bool> streaming{true};
  std::string sent;
  std::thread sender([&] {
    for (long n = 0; streaming; ++n) {
      std::string slice;
      for (int i = 0; i < 48; ++i) slice += static_cast<char>('A' + (n * 48 + i) % 26);
      if (!line_->write(slice)) break;
      sent += slice;
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  const auto stop = [&] {
    streaming = false;
    sender.join();
  };

  EXPECT_TRUE(run_->wait_for_text(
      9, "           0  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP"));
  EXPECT_TRUE(run_->wait_for([&] { return shown_count() >= 1000; }, "1000 bytes counted"));

  ASSERT_TRUE(run_->type("x"));
  EXPECT_TRUE(run_->wait_for(
      [&] { return is_letter_run(run_->screen_row(9)) && is_letter_run(run_->screen_row(10)); },
      "the text view filling a clean window"))
      << run_->screen_dump();
  const long count_at_switch = shown_count();
  EXPECT_GE(count_at_switch, 1000);

  ASSERT_TRUE(run_->type("X"));
  long first = 0;
  EXPECT_TRUE(run_->wait_for(
      [&] {
        long next = 0;
        return is_hex_row(run_->screen_row(9), first) && is_hex_row(run_->screen_row(10), next) &&
               next == first + 16;
      },
      "hex rows again, on a clean window"))
      << run_->screen_dump();
  EXPECT_GE(first, count_at_switch);
  EXPECT_GE(shown_count(), count_at_switch);

  stop();
  ASSERT_NO_FATAL_FAILURE(quit());
  // The views never touch what is stored.
  expect_capture(kStarted + sent + kUserBreak);
}

TEST_F(ViewsTest, LineViewShowsLinesAndTheKeyLineStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(start({"--lines"}));
  EXPECT_EQ(run_->screen_row(24), kKeyLine);
  ASSERT_TRUE(line_->write("temperature 21.5\r\nhumidity 40\r\nprogress 10%\rprogress 99%"));
  EXPECT_TRUE(run_->wait_for_text(11, "progress 99%"));
  EXPECT_EQ(run_->screen_row(9), "temperature 21.5");
  EXPECT_EQ(run_->screen_row(10), "humidity 40");
  // X is not a key without the hex view.
  ASSERT_TRUE(run_->type("x"));
  ASSERT_TRUE(line_->write("\nend"));
  EXPECT_TRUE(run_->wait_for_text(12, "end"));
  EXPECT_EQ(run_->screen_row(9), "temperature 21.5");
  ASSERT_NO_FATAL_FAILURE(quit());
  expect_capture(kStarted +
                 "temperature 21.5\r\r\nhumidity 40\r\r\nprogress 10%\rprogress 99%\r\nend" +
                 kUserBreak);
}

// The milliseconds of the day in a stamp "[HH:MM:SS.mmm] " at the text's start.
long stamp_ms(const std::string& text) {
  if (text.size() < kStamp.size() || !fits(text.substr(0, kStamp.size()), kStamp)) return -1;
  const auto number = [&](size_t at, size_t length) {
    return std::strtol(text.substr(at, length).c_str(), nullptr, 10);
  };
  return ((number(1, 2) * 60 + number(4, 2)) * 60 + number(7, 2)) * 1000 + number(10, 3);
}

// The clock starts a few seconds before 14:04. Lines arrive in pieces at known moments; one
// spans the minute change, one the marker of the 10000th byte, and the last has no line end.
TEST_F(ViewsTest, StampsCarryTheArrivalOfEachLinesFirstByte) {
  ASSERT_NO_FATAL_FAILURE(start({"--cells", "--timestamps"}, "@2026-12-22 14:03:53"));
  std::string sent;
  const auto send = [&](const std::string& bytes) {
    ASSERT_TRUE(line_->write(bytes));
    sent += bytes;
  };
  ASSERT_NO_FATAL_FAILURE(send("alpha "));
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_NO_FATAL_FAILURE(send("beta\r\n"));
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_NO_FATAL_FAILURE(send("gamma "));
  ASSERT_TRUE(run_->wait_for_text(9, "gamma"));
  ASSERT_TRUE(run_->wait_for_text(7, "Runtime minutes: 1 ", std::chrono::seconds(20)));
  ASSERT_NO_FATAL_FAILURE(send("spans the minute\r\n"));

  // Lines of ten up to the 9995th byte, then one that the count marker cuts after "count".
  std::string filler;
  const size_t before_filler = sent.size();
  while (before_filler + filler.size() + 10 <= 9995) filler += "123456789\n";
  if (const size_t rest = 9995 - before_filler - filler.size(); rest > 0) {
    filler += std::string(rest - 1, 'z') + "\n";
  }
  ASSERT_NO_FATAL_FAILURE(send(filler));
  ASSERT_NO_FATAL_FAILURE(send("count marker\n"));
  ASSERT_NO_FATAL_FAILURE(send("cr alone\rlf alone\nfinal"));
  ASSERT_TRUE(run_->wait_for([&] { return run_->find_row("final") != 0; }, "the last line"));
  ASSERT_NO_FATAL_FAILURE(quit());

  std::string filler_pattern;
  for (size_t start = 0; start < filler.size();) {
    const size_t end = filler.find('\n', start);
    filler_pattern += kStamp + filler.substr(start, end - start) + "\r\n";
    start = end + 1;
  }
  const std::string minute_stamp = "[14:03:5#.###] ";
  const std::string pattern = kStarted + minute_stamp + "alpha beta\r\r\n" + minute_stamp +
                              "gamma \r\n$---time: 14:04:0#---$\r\nspans the minute\r\r\n" +
                              filler_pattern + kStamp + "count\r\n$---10000---$\r\n marker\r\n" +
                              kStamp + "cr alone\r" + kStamp + "lf alone\r\n" + kStamp + "final" +
                              kUserBreak;
  expect_capture(pattern);

  // The manual's sed line takes the stamps out again.
  std::string unstamped = pattern;
  for (const std::string& stamp : {kStamp, minute_stamp}) {
    for (size_t at; (at = unstamped.find(stamp)) != std::string::npos;) {
      unstamped.erase(at, stamp.size());
    }
  }
  const std::string sed = "sed -E 's/(^|\\r)\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] /\\1/g' " +
                          dir_.file("cap.txt") + " > " + dir_.file("unstamped.txt");
  ASSERT_EQ(std::system(sed.c_str()), 0) << sed;
  EXPECT_TRUE(fits(read_file(dir_.file("unstamped.txt")).value_or(""), unstamped));

  // gamma arrived 600 ms after alpha, the line end before it 300 ms after alpha: the stamps
  // must be those of the first bytes, whatever a loaded machine adds to either.
  const std::string stored = capture();
  const long alpha = stamp_ms(stored.substr(stored.find("[14:03")));
  const long gamma = stamp_ms(stored.substr(stored.find("gamma") - kStamp.size()));
  EXPECT_GE(gamma - alpha, 450) << stored.substr(0, 120);
  EXPECT_LT(gamma - alpha, 2000) << stored.substr(0, 120);
}

TEST_F(ViewsTest, WithAGapEachSilenceStartsAStampedLine) {
  ASSERT_NO_FATAL_FAILURE(start({"--cells", "--gap", "500"}));
  const std::pair<const char*, int> paced[] = {{"AB", 20}, {"CD", 800}, {"EF", 20}, {"\nG", 0}};
  for (const auto& [bytes, pause_ms] : paced) {
    ASSERT_TRUE(line_->write(bytes));
    std::this_thread::sleep_for(milliseconds(pause_ms));
  }
  // The line feed takes a cell of its own: G shown means every byte has been taken.
  ASSERT_TRUE(run_->wait_for_text(9, "ABCDEF G"));
  ASSERT_NO_FATAL_FAILURE(quit());
  expect_capture(kStarted + kStamp + "ABCD\r\n" + kStamp + "EF\r\nG" + kUserBreak);
  const std::string stored = capture();
  const long first = stamp_ms(stored.substr(stored.find('[')));
  const long second = stamp_ms(stored.substr(stored.find("EF") - kStamp.size()));
  EXPECT_GE(second - first, 700);  // written 820 ms apart
}

// A service's log with stamps: no screen, and a line lost in the middle of a line, whose
// markers interrupt it like any other.
TEST_F(ViewsTest, StampsWithoutAScreenAndAcrossALostLine) {
  const auto line = SerialLine::run_tool(line_dir_.file("instrument"), {"--stdin"});
  ASSERT_TRUE(line);
  const auto run =
      UnattendedRun::capture(dir_.path(), {"-t", line->path()}, "@2026-12-22 14:03:05");
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
  const auto capture_holds = [&](const std::string& text) {
    return wait_until([&] { return capture("cap.log").find(text) != std::string::npos; }, text);
  };
  ASSERT_TRUE(line->write_stdin("partial"));
  ASSERT_TRUE(capture_holds("partial"));
  ASSERT_TRUE(line->signal(SIGUSR1));
  ASSERT_TRUE(run->wait_for_error_text("quern: line lost"));
  ASSERT_TRUE(line->signal(SIGUSR2));
  ASSERT_TRUE(run->wait_for_error_text("quern: line back\n"));
  ASSERT_TRUE(line->write_stdin(" rest\nnext\n"));
  ASSERT_TRUE(capture_holds("next"));
  ASSERT_TRUE(run->signal(SIGTERM));
  ASSERT_TRUE(run->wait_exit());
  expect_capture(kStarted + kStamp + "partial\r\n$---Line lost: ##:##:##---$\r\n" +
                     "\r\n$---Line back: ##:##:##---$\r\n rest\r\n" + kStamp + "next\r\n" +
                     kUserBreak,
                 "cap.log");
}

}  // namespace
}  // namespace quern
