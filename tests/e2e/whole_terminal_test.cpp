// A run with arguments takes the whole terminal: the header at the top, the window on every
// row between it and the bottom rows, the rules and the key line across the width, on the
// terminal's alternate screen. A resize lays it all out again at once, while bytes stream.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

struct Size {
  int rows;
  int columns;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.columns << "x" << size.rows; }

// The window's last row: above the rule, the keys row and, from 25 rows on, the message row.
int window_last_row(const Size& size) { return size.rows > 24 ? size.rows - 3 : size.rows - 2; }

class WholeTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("line"));
    ASSERT_TRUE(line_);
  }

  void start(const Size& size, const std::string& capture = "cap.txt") {
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = {"-c", capture, line_->path()};
    options.env = {{"TZ", "UTC"}};
    options.separate_stderr = true;
    options.rows = size.rows;
    options.columns = size.columns;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting)) << run_->error_output();
  }

  // The header, the rules across the width and the key line where the size puts them.
  testing::AssertionResult laid_out_for(const Size& size) {
    const std::string rule = repeated("═", size.columns);
    return run_->wait_for(
        [&] {
          return run_->screen_row(1) == kBanner && run_->screen_row(2) == rule &&
                 run_->screen_row(7).starts_with("# RxChr:") && run_->screen_row(8) == rule &&
                 run_->screen_row(window_last_row(size) + 1) == rule &&
                 run_->screen_row(window_last_row(size) + 2).starts_with(kKeyLine);
        },
        "the layout of " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
  }

  // Q ends the run; the shell's screen is back, with the banner printed before the screen
  // was drawn and "Bye..." below it.
  void quit() {
    ASSERT_TRUE(run_->type("q"));
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << run_->screen_dump();
    EXPECT_EQ(*status, 0) << describe(*status);
    EXPECT_TRUE(run_->modes_restored());
    EXPECT_EQ(run_->screen_row(1), kBanner) << run_->screen_dump();
    EXPECT_EQ(run_->screen_row(2), "Bye...") << run_->screen_dump();
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

class WholeTerminalSizeTest : public WholeTerminalTest, public testing::WithParamInterface<Size> {};

TEST_P(WholeTerminalSizeTest, TheWindowTakesEveryRowAndColumnBetweenHeaderAndKeys) {
  const Size size = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(size));
  EXPECT_TRUE(laid_out_for(size));

  // A line as wide as the terminal fills one row; the numbered lines after it scroll the
  // window until the last stands on its last row.
  const std::string wide(static_cast<std::size_t>(size.columns), 'w');
  std::string sent = wide + "\r\n";
  const int last = window_last_row(size);
  const int lines = last - 9 + 5;
  for (int i = 1; i <= lines; ++i) sent += "line " + std::to_string(i) + (i < lines ? "\r\n" : "");
  ASSERT_TRUE(line_->write(sent));
  EXPECT_TRUE(run_->wait_for_text(last, "line " + std::to_string(lines)));
  EXPECT_EQ(run_->screen_row(9), "line 5") << run_->screen_dump();
  EXPECT_TRUE(laid_out_for(size)) << "the bottom rows stay where they are";
  ASSERT_NO_FATAL_FAILURE(quit());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeTerminalSizeTest,
                         testing::Values(Size{24, 80}, Size{25, 80}, Size{43, 132}, Size{60, 200}),
                         [](const testing::TestParamInfo<Size>& one) {
                           return std::to_string(one.param.columns) + "x" +
                                  std::to_string(one.param.rows);
                         });

// Lines stream while the terminal grows and shrinks: each size is laid out whole, and the
// newest line is in view.
TEST_F(WholeTerminalTest, AResizeWhileBytesStreamLaysOutTheNewSizeAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start({25, 80}));
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread feeder([&] {
    while (!stop) {
      if (!line_->write("streamed line " + std::to_string(sent + 1) + "\r\n")) break;
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (const Size& size : {Size{60, 200}, Size{43, 132}, Size{24, 80}, Size{30, 100}}) {
    ASSERT_TRUE(run_->resize(size.rows, size.columns));
    EXPECT_TRUE(laid_out_for(size)) << run_->screen_dump();
    const int before = sent;
    EXPECT_TRUE(run_->wait_for(
        [&] {
          for (int row = 9; row <= window_last_row(size); ++row) {
            const std::string text = run_->screen_row(row);
            if (text.starts_with("streamed line ") && std::stoi(text.substr(14)) > before) {
              return true;
            }
          }
          return false;
        },
        "a line sent after the resize"))
        << run_->screen_dump();
  }
  stop = true;
  feeder.join();
  // Every line sent shows before Q, which would otherwise end the run with the last ones
  // still in the line.
  EXPECT_TRUE(run_->wait_for_text(0, "streamed line " + std::to_string(sent.load())))
      << run_->screen_dump();
  ASSERT_NO_FATAL_FAILURE(quit());
  const auto stored = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("streamed line " + std::to_string(sent.load()) + "\r\r\n"),
            std::string::npos)
      << "every line reached the file";
}

// On 24 rows a notice covers the key line: a capture that cannot be stored is never shown
// as storing.
TEST_F(WholeTerminalTest, OnTwentyFourRowsANoticeStandsOverTheKeyLine) {
  ASSERT_NO_FATAL_FAILURE(start({24, 80}, "/dev/full"));
  ASSERT_TRUE(line_->write("to store\r\n"));
  EXPECT_TRUE(run_->wait_for_text(24, "Capture not stored: No space left on device"))
      << run_->screen_dump();
  EXPECT_EQ(run_->find_row(kKeyLine), 0);
  ASSERT_TRUE(run_->type("q"));
  const auto status = run_->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1) << "a capture that lost data is no success";
}

}  // namespace
}  // namespace quern
