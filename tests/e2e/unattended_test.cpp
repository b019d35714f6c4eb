// Runs without a screen, as a service or a job starts them: no terminal at all, standard
// input from /dev/null, the capture rotated under the program's feet, ends by signal or at
// the maximum.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "capture_markers.h"
#include "harness.h"
#include "unattended_run.h"

namespace quern {
namespace {

std::string capture_of(const TempDir& dir, const char* name = "cap.log") {
  return read_file(dir.file(name)).value_or("");
}

testing::AssertionResult capture_holds(const TempDir& dir, const std::string& text,
                                       const char* name = "cap.log") {
  return wait_until([&] { return capture_of(dir, name).find(text) != std::string::npos; },
                    "\"" + text + "\" in " + name);
}

// Every line on standard error is one of the program's own, and nothing goes to standard
// output.
void expect_only_report_lines(const UnattendedRun& run) {
  EXPECT_EQ(run.output(), "");
  std::istringstream lines(run.errors());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("quern: ", 0), 0u) << line;
  }
}

class UnattendedTest : public testing::Test {
 protected:
  std::unique_ptr<UnattendedRun> start(const std::vector<std::string>& args) {
    return UnattendedRun::capture(dir_.path(), args, kFakeTime);
  }

  TempDir dir_;
  TempDir line_dir_;
};

TEST_F(UnattendedTest, RotatedCaptureGoesOnInANewFileAndSigtermEndsWithTheMarker) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto run = start({"-b", "115200", "-f", "8N1", line->slave_path()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
  EXPECT_NE(run->errors().find("quern: port " + line->slave_path() + " at 115200 bps, 8N1\n"),
            std::string::npos)
      << run->errors();

  ASSERT_TRUE(line->write("first\n"));
  ASSERT_TRUE(capture_holds(dir_, "first\r\n"));
  // What logrotate does before it signals: the file moves away under its open descriptor.
  ASSERT_EQ(rename(dir_.file("cap.log").c_str(), dir_.file("cap.log.1").c_str()), 0);
  ASSERT_TRUE(run->signal(SIGUSR1));
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log opened again\n"));
  ASSERT_TRUE(line->write(std::string("second\xff\x1a\n", 9)));
  ASSERT_TRUE(capture_holds(dir_, "second"));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << "\n" << run->errors();

  EXPECT_TRUE(fits(capture_of(dir_, "cap.log.1"), kStarted + "first\r\n"))
      << testing::PrintToString(capture_of(dir_, "cap.log.1"));
  EXPECT_TRUE(
      fits(capture_of(dir_), kTimeMarker + std::string("second\xff\x1a\r\n", 10) + kUserBreak))
      << testing::PrintToString(capture_of(dir_));
  EXPECT_NE(run->errors().find("quern: ended by SIGTERM\n"), std::string::npos) << run->errors();
  expect_only_report_lines(*run);
}

// A reopen that finds the file it writes (a signal by hand, a rotation skipped) removes no
// byte of it: a 0x1A at its end is one the device sent.
TEST_F(UnattendedTest, ReopeningItsOwnFileKeepsAReceivedEndOfFileByte) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto run = start({line->slave_path()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
  ASSERT_TRUE(line->write("A\x1a"));
  ASSERT_TRUE(capture_holds(dir_, "A\x1a"));
  ASSERT_TRUE(run->signal(SIGUSR1));
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log opened again\n"));
  ASSERT_TRUE(line->write("B"));
  ASSERT_TRUE(capture_holds(dir_, "---$\r\nB"));
  ASSERT_TRUE(run->signal(SIGTERM));
  ASSERT_TRUE(run->wait_exit());
  EXPECT_TRUE(fits(capture_of(dir_), kStarted + "A\x1a" + kTimeMarker + "B" + kUserBreak))
      << testing::PrintToString(capture_of(dir_));
}

// Without a maximum (the command line's default, or 0), a run that stored nothing was ended
// by its user, not by a maximum reached.
TEST_F(UnattendedTest, NoMaximumNeverEndsWithTheMaxCharsMarker) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-m", "0"}}) {
    SCOPED_TRACE(args.empty() ? "default" : "-m 0");
    std::remove(dir_.file("cap.log").c_str());
    const auto line = SerialLine::open_pty();
    ASSERT_TRUE(line);
    std::vector<std::string> words = args;
    words.push_back(line->slave_path());
    const auto run = start(words);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
    ASSERT_TRUE(run->signal(SIGTERM));
    ASSERT_TRUE(run->wait_exit());
    EXPECT_TRUE(fits(capture_of(dir_), kUserBreak)) << testing::PrintToString(capture_of(dir_));
  }
}

TEST_F(UnattendedTest, CaptureThatCannotBeReopenedGoesOnInTheFileOpenUntilThen) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto run = start({line->slave_path()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
  ASSERT_TRUE(line->write("one\n"));
  ASSERT_TRUE(capture_holds(dir_, "one\r\n"));
  ASSERT_EQ(rename(dir_.file("cap.log").c_str(), dir_.file("old.log").c_str()), 0);
  ASSERT_EQ(mkdir(dir_.file("cap.log").c_str(), 0755), 0);
  ASSERT_TRUE(run->signal(SIGUSR1));
  ASSERT_TRUE(run->wait_for_error_text(
      "quern: capture cap.log cannot be opened again (Is a directory): writing on to the file "
      "open until now\n"));
  ASSERT_TRUE(line->write("two\n"));
  ASSERT_TRUE(capture_holds(dir_, "two\r\n", "old.log"));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_TRUE(fits(capture_of(dir_, "old.log"), kStarted + "one\r\ntwo\r\n" + kUserBreak))
      << testing::PrintToString(capture_of(dir_, "old.log"));
}

TEST_F(UnattendedTest, LostAndReturningDeviceIsToldAndCapturedAcrossTheGap) {
  const auto line = SerialLine::run_tool(line_dir_.file("com1"), {"--stdin"});
  ASSERT_TRUE(line);
  const auto run = start({line->path()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
  ASSERT_TRUE(line->write_stdin("before\n"));
  ASSERT_TRUE(capture_holds(dir_, "before\r\n"));
  ASSERT_TRUE(line->signal(SIGUSR1));  // the line goes away
  ASSERT_TRUE(run->wait_for_error_text("quern: line lost"));
  ASSERT_TRUE(line->signal(SIGUSR2));  // and comes back
  ASSERT_TRUE(run->wait_for_error_text("quern: line back\n"));
  ASSERT_TRUE(line->write_stdin("after\n"));
  ASSERT_TRUE(capture_holds(dir_, "after\r\n"));
  ASSERT_TRUE(run->signal(SIGHUP));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_TRUE(fits(capture_of(dir_),
                   kStarted + "before\r\n" + kLineLost + kLineBack + "after\r\n" + kUserBreak))
      << testing::PrintToString(capture_of(dir_));
  expect_only_report_lines(*run);
}

TEST_F(UnattendedTest, ReachingTheMaximumEndsTheRunWithItsMarker) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto run = start({"-m", "10", line->slave_path()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log, at most 10 characters\n"));
  ASSERT_TRUE(line->write("0123456789abcdef"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << run->errors();
  EXPECT_EQ(*status, 0) << describe(*status);
  // The line's bytes may come in one read: the count is of all received when storing stopped.
  const std::string capture = capture_of(dir_);
  EXPECT_TRUE(fits(capture, kStarted +
                                "0123456789\r\n$---Monitor session ended - max nr of chars (10): "
                                "14:03:##---$\r\n"))
      << testing::PrintToString(capture);
  EXPECT_NE(run->errors().find("quern: the maximum of 10 characters is stored\n"),
            std::string::npos)
      << run->errors();
  expect_only_report_lines(*run);
}

TEST_F(UnattendedTest, CaptureThatCannotBeOpenedIsStatusOneWithItsReason) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  ASSERT_EQ(mkdir(dir_.file("cap.log").c_str(), 0755), 0);
  const auto run = start({line->slave_path()});
  ASSERT_TRUE(run);
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1) << describe(*status);
  EXPECT_EQ(run->errors(), "quern: cap.log: Is a directory\n");
  EXPECT_EQ(run->output(), "");
}

// A pipe for standard error whose reader has stopped: the test holds its reading end and has
// filled it, so that not one more byte goes in until the test reads.
class StalledPipe {
 public:
  StalledPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'f');
    for (ssize_t put; (put = write(fds_[1], chunk.data(), chunk.size())) > 0;) {
      filled_ += static_cast<std::size_t>(put);
    }
    // The program gets the pipe as a writer that waits, as a shell gives it.
    fcntl(fds_[1], F_SETFL, 0);
  }
  ~StalledPipe() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int writer() const { return fds_[1]; }
  void close_writer() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  // Reads on, after the bytes that filled it, until text has come.
  testing::AssertionResult read_until(const std::string& text) {
    return wait_until(
        [&] {
          char buffer[65536];
          pollfd ready{fds_[0], POLLIN, 0};
          while (poll(&ready, 1, 0) > 0) {
            const ssize_t got = read(fds_[0], buffer, sizeof buffer);
            if (got <= 0) break;
            read_.append(buffer, static_cast<std::size_t>(got));
          }
          return read_.find(text, filled_) != std::string::npos;
        },
        "\"" + text + "\" from the pipe");
  }
  std::string lines() const { return read_.substr(std::min(filled_, read_.size())); }

 private:
  int fds_[2] = {-1, -1};
  std::size_t filled_ = 0;
  std::string read_;
};

// Standard error that takes nothing holds up neither the capture nor the end: its lines
// wait, those beyond the queue are counted, and all is told once it is read again.
TEST_F(UnattendedTest, StandardErrorThatIsNotReadNeverStopsMonitoring) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto start_stalled = [&](StalledPipe& errors, const TempDir& dir) {
    RunOptions options;
    options.args = {"--no-screen", "-c", "cap.log", line->slave_path()};
    options.working_dir = dir.path();
    options.fake_time = kFakeTime;
    options.stderr_fd = errors.writer();
    auto run = UnattendedRun::start(options);
    errors.close_writer();
    // Bytes written before the line is opened are dropped by the opening: written until one
    // arrives.
    EXPECT_TRUE(wait_until(
        [&] {
          if (capture_of(dir).find("one\r\n") != std::string::npos) return true;
          line->write("one\n");
          std::this_thread::sleep_for(milliseconds(20));
          return false;
        },
        "the first line in the capture"));
    return run;
  };

  // Each SIGUSR1 has a line told ("capture cap.log opened again") and a time marker written.
  StalledPipe errors;
  const auto run = start_stalled(errors, dir_);
  ASSERT_TRUE(run);
  constexpr int kReopens = 150;
  for (int reopened = 1; reopened <= kReopens; ++reopened) {
    ASSERT_TRUE(run->signal(SIGUSR1));
    ASSERT_TRUE(wait_until(
        [&] {
          const std::string capture = capture_of(dir_);
          int markers = 0;
          for (size_t at = capture.find("$---time:"); at != std::string::npos;
               at = capture.find("$---time:", at + 1)) {
            ++markers;
          }
          return markers >= reopened;
        },
        "reopen " + std::to_string(reopened)));
  }
  ASSERT_TRUE(line->write("two\n"));
  ASSERT_TRUE(capture_holds(dir_, "two\r\n"));

  // Read again: what waited comes, then how many lines found no room (the port line and the
  // capture line came first), then whatever comes next.
  ASSERT_TRUE(errors.read_until(" more lines were dropped while standard error took none\n"));
  ASSERT_TRUE(run->signal(SIGTERM));
  ASSERT_TRUE(errors.read_until("quern: ended by SIGTERM\n"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  std::istringstream lines(errors.lines());
  int told = 0;
  long dropped = -1;
  for (std::string text; std::getline(lines, text);) {
    if (text.find("opened again") != std::string::npos) ++told;
    if (const size_t at = text.find(" more lines were dropped"); at != std::string::npos) {
      dropped = std::stol(text.substr(7, at - 7));
    }
    EXPECT_EQ(text.rfind("quern: ", 0), 0u) << text;
  }
  EXPECT_GT(dropped, 0) << errors.lines();
  EXPECT_EQ(told + dropped, kReopens) << errors.lines();

  // Ended while still nobody reads: at once, with its marker.
  StalledPipe still;
  const TempDir second_dir;
  const auto second = start_stalled(still, second_dir);
  ASSERT_TRUE(second);
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(second->signal(SIGTERM));
  const auto second_status = second->wait_exit(milliseconds(5000));
  ASSERT_TRUE(second_status) << "held up by standard error";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, milliseconds(2000));
  EXPECT_EQ(*second_status, 0) << describe(*second_status);
  const std::string second_capture = capture_of(second_dir);
  EXPECT_TRUE(fits(second_capture, kStarted + "one\r\n" + kUserBreak))
      << testing::PrintToString(second_capture);
}

}  // namespace
}  // namespace quern
