// Looking back while the line runs on: every row that leaves the window is kept up to the
// bound, the page and arrow keys move through them, / finds a text, and the capture and the
// live window lose nothing meanwhile.

#include <string>
#include <vector>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

constexpr int kFirstRow = 9;
constexpr int kLastRow = 22;  // 80x25: the window's fourteen rows

// "line 00042": every line of the same width, so that rows are easy to tell apart.
std::string numbered(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "line %05d", n);
  return text;
}

// Lines of 80 bytes with their CR LF, a row each in every view: the cell view gives the CR
// and the LF a cell each.
constexpr int kLineBytes = 80;
std::string line_of(int n, const std::string& tail = "") {
  std::string text = numbered(n) + tail;
  text.resize(kLineBytes - 2, ' ');
  return text + "\r\n";
}

std::string lines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += line_of(n);
  return text;
}

struct ViewCase {
  const char* name;
  const char* option;
};

// Quern started with arguments on a pty line of its own, monitoring.
class LiveRun {
 public:
  // Starts Quern with args and the line's path, and waits until it monitors.
  void start(std::vector<std::string> args) {
    line_ = SerialLine::open_pty(line_dir_.file("line"));
    ASSERT_TRUE(line_);
    args.push_back(line_->path());
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.env = {{"TZ", "UTC"}};
    options.separate_stderr = true;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting)) << run_->error_output();
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

class HistoryTest : public testing::TestWithParam<ViewCase>, protected LiveRun {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start({"--history", "2000", GetParam().option, "-c", "cap.txt"}));
  }

  // The numbers of the lines the window shows, top to bottom.
  std::vector<int> shown() const {
    std::vector<int> numbers;
    for (int row = kFirstRow; row <= kLastRow; ++row) {
      const std::string text = run_->screen_row(row);
      if (text.starts_with("line ")) numbers.push_back(std::stoi(text.substr(5, 5)));
    }
    return numbers;
  }

  testing::AssertionResult shows_from(int first) {
    return run_->wait_for(
        [&] {
          const std::vector<int> numbers = shown();
          return !numbers.empty() && numbers.front() == first;
        },
        "the window from " + numbered(first));
  }

  testing::AssertionResult message_says(const std::string& text) {
    return run_->wait_for([&] { return run_->screen_row(25).find(text) != std::string::npos; },
                          "\"" + text + "\" on the message row");
  }
};

TEST_P(HistoryTest, PagesBackWhileTheLineRunsOnAndLosesNothing) {
  ASSERT_TRUE(line_->write(lines(1, 5000)));
  ASSERT_TRUE(run_->wait_for(
      [&] {
        const std::vector<int> numbers = shown();
        return !numbers.empty() && numbers.back() == 5000;
      },
      "line 5000 in the window"));
  const int live_top = shown().front();

  // Home: the oldest row kept, 2000 rows above the live window; Down one row on.
  ASSERT_TRUE(run_->type("\x1b[H"));
  EXPECT_TRUE(shows_from(live_top - 2000)) << run_->screen_dump();
  EXPECT_TRUE(message_says("History: row 1 of " + std::to_string(2000 + 14)));
  ASSERT_TRUE(run_->type("\x1b[B"));
  EXPECT_TRUE(shows_from(live_top - 1999));
  ASSERT_TRUE(run_->type("\x1b[F"));
  EXPECT_TRUE(shows_from(live_top));
  // Page Up: the rows just above the window.
  ASSERT_TRUE(run_->type("\x1b[5~"));
  EXPECT_TRUE(shows_from(live_top - 14)) << run_->screen_dump();

  // 1000 more lines while looking back: the view stays, the message counts them.
  ASSERT_TRUE(line_->write(lines(5001, 6000)));
  EXPECT_TRUE(message_says(std::to_string(1000 * kLineBytes) + " bytes new"))
      << run_->screen_dump();
  EXPECT_EQ(shown().front(), live_top - 14);

  // End: the live window, with the newest line.
  ASSERT_TRUE(run_->type("\x1b[F"));
  EXPECT_TRUE(run_->wait_for(
      [&] {
        const std::vector<int> numbers = shown();
        return !numbers.empty() && numbers.back() == 6000;
      },
      "line 6000 in the live window"))
      << run_->screen_dump();
  EXPECT_TRUE(run_->wait_for([&] { return run_->screen_row(25).empty(); }, "the message gone"));

  ASSERT_TRUE(run_->type("q"));
  ASSERT_TRUE(run_->wait_exit());
  auto stored = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(stored);
  // The count markers stand between the lines' bytes every 10000 stored.
  for (std::size_t at = stored->find("\r\n$---"); at != std::string::npos;
       at = stored->find("\r\n$---", at)) {
    const std::size_t end = stored->find("---$\r\n", at + 7);
    ASSERT_NE(end, std::string::npos);
    if (stored->compare(at + 7, 7, "Monitor") == 0) break;
    stored->erase(at, end + 6 - at);
  }
  std::string expected;
  for (int n = 1; n <= 6000; ++n) {
    expected += line_of(n);
    expected.insert(expected.size() - 1, "\r");  // a received LF is stored as CR LF
  }
  EXPECT_NE(stored->find(expected), std::string::npos) << "every line stored, in order";
}

TEST_P(HistoryTest, FindsATextStepsThroughItsRowsAndSaysWhenItIsNot) {
  // "needle" ends the lines 1100, 1200 and 1300 of 1400.
  std::string sent = lines(1, 1000);
  for (int n = 1001; n <= 1400; ++n) {
    sent += line_of(n, n % 100 == 0 && n >= 1100 && n <= 1300 ? " needle" : "");
  }
  ASSERT_TRUE(line_->write(sent));
  ASSERT_TRUE(run_->wait_for(
      [&] {
        const std::vector<int> numbers = shown();
        return !numbers.empty() && numbers.back() == 1400;
      },
      "line 1400 in the window"));

  ASSERT_TRUE(run_->type("/needle\r"));
  EXPECT_TRUE(shows_from(1300)) << run_->screen_dump();
  ASSERT_TRUE(run_->type("n"));
  EXPECT_TRUE(shows_from(1200)) << run_->screen_dump();
  ASSERT_TRUE(run_->type("n"));
  EXPECT_TRUE(shows_from(1100));
  ASSERT_TRUE(run_->type("n"));
  EXPECT_TRUE(message_says("not found")) << "no fourth one\n" << run_->screen_dump();
  EXPECT_EQ(shown().front(), 1100) << "the view stays";
  ASSERT_TRUE(run_->type("N"));
  EXPECT_TRUE(shows_from(1200));
  // The match is marked in reverse video.
  const int column = static_cast<int>(run_->screen_row(kFirstRow).find("needle")) + 1;
  ASSERT_GT(column, 0);
  EXPECT_TRUE(run_->wait_for([&] { return run_->cell(kFirstRow, column).reverse; },
                             "the match in reverse video"))
      << run_->screen_dump();

  ASSERT_TRUE(run_->type("/haystack\r"));
  EXPECT_TRUE(message_says("not found: haystack"));
  ASSERT_TRUE(run_->type("q"));
  ASSERT_TRUE(run_->wait_exit());
}

INSTANTIATE_TEST_SUITE_P(Views, HistoryTest,
                         testing::Values(ViewCase{"Text", "--text"}, ViewCase{"Cells", "--cells"}),
                         [](const testing::TestParamInfo<ViewCase>& one) {
                           return std::string(one.param.name);
                         });

// In the text view D pauses: what comes meanwhile goes on to the view and the history, and
// shows at the next D.
TEST(HistoryPauseTest, TheTextViewPausesAndShowsEverythingAfterwards) {
  LiveRun live;
  ASSERT_NO_FATAL_FAILURE(live.start({"-c", "cap.txt"}));
  const auto& line = live.line_;
  const auto& run = live.run_;
  ASSERT_TRUE(line->write(lines(1, 20)));
  ASSERT_TRUE(run->wait_for_text(0, numbered(20)));
  ASSERT_TRUE(run->type("d"));
  ASSERT_TRUE(run->wait_for_text(7, "S R"));
  ASSERT_TRUE(line->write(lines(21, 220)));
  ASSERT_TRUE(run->wait_for_text(7, "# RxChr: " + std::to_string(220 * kLineBytes)));
  EXPECT_EQ(run->find_row(numbered(21)), 0) << "paused: nothing new shows";
  ASSERT_TRUE(run->type("d"));
  EXPECT_TRUE(run->wait_for_text(0, numbered(220))) << run->screen_dump();
  // All 200 went to the history as well: the rows just above the window are the ones
  // before it.
  ASSERT_TRUE(run->type("\x1b[5~"));
  EXPECT_TRUE(run->wait_for_text(0, numbered(200))) << run->screen_dump();
  ASSERT_TRUE(run->type("q"));
  ASSERT_TRUE(run->wait_exit());
}

// The hex view's rows go to the history as well: each row's count tells where it stands.
TEST(HistoryHexTest, HexRowsArePagedBackByTheirCounts) {
  LiveRun live;
  ASSERT_NO_FATAL_FAILURE(live.start({"--hex", "--history", "1000", "-c", "cap.txt"}));
  const auto& line = live.line_;
  const auto& run = live.run_;
  // 5000 lines of 80 bytes: 25000 rows of 16.
  ASSERT_TRUE(line->write(lines(1, 5000)));
  const auto count_at = [&](int row) {
    const std::string text = run->screen_row(row);
    return text.empty() ? -1L : std::stol(text.substr(0, 12));
  };
  const long last = 5000L * kLineBytes - 16;
  ASSERT_TRUE(run->wait_for([&] { return count_at(kLastRow) == last; }, "the last row live"))
      << run->screen_dump();
  ASSERT_TRUE(run->type("\x1b[5~"));
  EXPECT_TRUE(run->wait_for([&] { return count_at(kLastRow) == last - 14 * 16; }, "a page back"))
      << run->screen_dump();
  ASSERT_TRUE(run->type("\x1b[H"));
  EXPECT_TRUE(run->wait_for([&] { return count_at(kFirstRow) == last - (1000 + 13) * 16; },
                            "the oldest row kept"))
      << run->screen_dump();
  ASSERT_TRUE(run->type("\x1b[F"));
  EXPECT_TRUE(run->wait_for([&] { return count_at(kLastRow) == last; }, "the live window"));
  ASSERT_TRUE(run->type("q"));
  ASSERT_TRUE(run->wait_exit());
}

}  // namespace
}  // namespace quern
