#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace quern {

// The program started as a service or a job starts it: in a session of its own without a
// controlling terminal, standard input from /dev/null, standard output and error to files.
class UnattendedRun {
 public:
  // The program, arguments, working directory, environment and fake time of options; the
  // terminal's size and the separate standard error mean nothing here. With piped_output,
  // standard output is a pipe that the test reads (read_output) and may close.
  static std::unique_ptr<UnattendedRun> start(const RunOptions& options, bool piped_output = false);
  // The usual run of the tests: --no-screen, capturing to cap.log in dir, then args.
  static std::unique_ptr<UnattendedRun> capture(const std::string& dir,
                                                const std::vector<std::string>& args,
                                                const std::string& fake_time);
  ~UnattendedRun();
  UnattendedRun(const UnattendedRun&) = delete;
  UnattendedRun& operator=(const UnattendedRun&) = delete;

  bool signal(int number);
  std::optional<ExitStatus> wait_exit(milliseconds timeout = kWaitLimit);
  pid_t pid() const { return pid_; }
  std::string output() const;
  std::string errors() const;
  // A piped run: reads what the pipe holds until text is among it, the pipe's end, or the
  // timeout; gives all read so far.
  std::string read_output(const std::string& text, milliseconds timeout = kWaitLimit);
  // The reader goes away: the program's next write meets a closed pipe.
  void close_output();
  // Waits until standard error holds text.
  testing::AssertionResult wait_for_error_text(const std::string& text,
                                               milliseconds timeout = kWaitLimit);

 private:
  UnattendedRun() = default;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::string output_path_;
  std::string errors_path_;
  int output_pipe_ = -1;
  std::string piped_;
};

}  // namespace quern
