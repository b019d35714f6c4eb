#pragma once

// Whole runs of the real binaries: the program in a pseudo-terminal read by a terminal
// emulator, serial lines as real ptys or as quern-line, files in a fresh directory per test.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quern {

using std::chrono::milliseconds;

inline constexpr milliseconds kWaitLimit{10000};

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise killed by signal
  int code = -1;
  int signal = 0;
};
std::string describe(const ExitStatus& status);
bool operator==(const ExitStatus& status, int code);

// A fresh directory, removed with all it holds when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  // The names of the entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

std::optional<std::string> read_file(const std::string& path);
// Whether text is pattern with each '#' standing for one decimal digit. (std::regex is
// avoided: it does not build warning-free under the sanitizers.)
bool fits(std::string_view text, std::string_view pattern);
bool write_file(const std::string& path, std::string_view bytes);

// The processor time the process has used so far, in clock ticks; -1 once it has gone.
long cpu_ticks(pid_t pid);

// Every mode flag, control character and speed equal.
bool same_modes(const termios& a, const termios& b);
std::string describe_modes(const termios& modes);

// Polls done every few milliseconds until it holds or the timeout passes.
testing::AssertionResult wait_until(const std::function<bool()>& done, std::string_view what,
                                    milliseconds timeout = kWaitLimit);

// A serial line for the program: a pty pair whose master the test holds, or quern-line.
class SerialLine {
 public:
  // The slave is raw; link (when not empty) is made a symbolic link to it.
  static std::unique_ptr<SerialLine> open_pty(const std::string& link = "");
  // quern-line with args and the link; its standard input is a pipe held here, its output
  // goes to log_path (or nowhere). Returns once the link is there.
  static std::unique_ptr<SerialLine> run_tool(const std::string& link,
                                              const std::vector<std::string>& args,
                                              const std::string& log_path = "");
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // What QUERN_COM1 names: the link if there is one, else the slave itself.
  std::string path() const { return link_.empty() ? slave_path_ : link_; }
  const std::string& slave_path() const { return slave_path_; }

  // A pty line: writes the bytes into the master, as a device sends them.
  bool write(std::string_view bytes);
  // A pty line: writes as much of the bytes as the line takes before it has taken nothing for
  // the quiet time (a reader that has stopped); how many that was.
  size_t write_until_held(std::string_view bytes, milliseconds quiet);
  // A pty line: what has been sent to the device and not yet taken, without waiting.
  std::string take_sent();
  // A quern-line line: its standard input, its signals, its end.
  bool write_stdin(std::string_view bytes);
  void close_stdin();
  bool signal(int number);
  std::optional<ExitStatus> wait_exit(milliseconds timeout = kWaitLimit);
  pid_t pid() const { return pid_; }
  // A pty line: the slave's modes as the program has set them, read through the master.
  std::optional<termios> modes() const;
  // A pty line: the bytes sent that the program has not read yet, as the kernel holds them
  // for it; -1 when that cannot be told. The first call opens the slave to ask (before the
  // program opens it, the slave may refuse a second user).
  long queued();
  // A pty line: the slave's rate in bits per second, any rate, read through the master.
  std::optional<uint32_t> rate() const;

 private:
  SerialLine() = default;
  int master_ = -1;
  int queue_watch_ = -1;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<ExitStatus> status_;
  std::string link_;
  std::string slave_path_;
};

struct RunOptions {
  std::string program;  // empty: the quern binary
  std::vector<std::string> args;
  std::string working_dir;
  // Added to (or replacing in) the environment, after TERM, LANG and LC_ALL.
  std::vector<std::pair<std::string, std::string>> env;
  // A libfaketime start time such as "@2026-12-22 14:03:05": the program's clock starts there.
  std::string fake_time;
  // Standard error to a pipe (error_output()) instead of the terminal.
  bool separate_stderr = false;
  // An unattended run: standard error to this descriptor (a pipe the test holds) instead of
  // a file.
  int stderr_fd = -1;
  // The program as a job of a job-control shell: in a process group of its own, the
  // terminal's foreground, under a session leader that waits for it. Only so do stop
  // signals stop it (the kernel drops them for a group without such a parent).
  bool as_job = false;
  int rows = 25;
  int columns = 80;
};

// Colours are indices of the PC text palette (1 blue, 4 red, 14 yellow, ...), whatever the
// terminal's own numbering; -1 is the terminal's default colour, -2 one outside the palette.
struct Cell {
  std::string glyph;  // UTF-8; " " for an empty cell
  int fg = -1;        // as shown: swapped with bg where reverse is set
  int bg = -1;
  bool reverse = false;
  bool bold = false;
};

class EmulatedScreen;

// The program running in a pseudo-terminal of its own, its output read continuously into a
// terminal emulator. Rows and columns count from 1.
class QuernRun {
 public:
  static std::unique_ptr<QuernRun> start(const RunOptions& options);
  ~QuernRun();
  QuernRun(const QuernRun&) = delete;
  QuernRun& operator=(const QuernRun&) = delete;

  // The row's text, trailing blanks removed.
  std::string screen_row(int row) const;
  // The first row holding text, or 0.
  int find_row(std::string_view text) const;
  Cell cell(int row, int column) const;
  std::pair<int, int> cursor() const;
  bool cursor_visible() const;
  // The window title the program set, empty when none.
  std::string title() const;
  // The whole screen with row numbers, for failure messages.
  std::string screen_dump() const;
  std::string raw_output() const;
  std::string error_output() const;

  // Keys as the terminal sends them.
  bool type(std::string_view keys);
  // Gives the terminal a new size, as a terminal window does: the emulator takes it, then
  // the pty, whose kernel sends SIGWINCH to the program.
  bool resize(int rows, int columns);
  // Stops reading the program's terminal, as a stalled connection or a paused terminal
  // does, and reads on again.
  void pause_output(bool paused);
  // Bytes the terminal shows as if another program had written them (a shell while the
  // program was stopped).
  void scribble(std::string_view bytes);
  // Sends the signal to the program itself (not to a session leader around it).
  bool signal(int number);
  // The program's state letter from /proc (R, S, T for stopped, ...), or 0 once it is gone.
  char state() const;

  testing::AssertionResult wait_for(const std::function<bool()>& done, std::string_view what,
                                    milliseconds timeout = kWaitLimit);
  // Row holds text somewhere; row 0 means any row.
  testing::AssertionResult wait_for_text(int row, std::string_view text,
                                         milliseconds timeout = kWaitLimit);
  // The terminal has been switched to raw input (no echo, no line editing).
  testing::AssertionResult wait_for_raw_input(milliseconds timeout = kWaitLimit);
  // Gives the status, or nothing when the program is still running at the timeout. All of
  // its output has been read by then.
  std::optional<ExitStatus> wait_exit(milliseconds timeout = kWaitLimit);

  // The terminal's modes when the program started, now, and as it left them.
  const termios& modes_before() const { return modes_before_; }
  termios modes_now() const;
  const std::optional<termios>& modes_after() const { return modes_after_; }
  // Whether the program, now ended, left the terminal's modes exactly as it found them.
  testing::AssertionResult modes_restored() const;

 private:
  QuernRun() = default;
  void read_output();
  bool reap();
  void finish_output();

  pid_t pid_ = -1;
  pid_t job_ = -1;  // the program itself, where pid_ is the session leader around it
  int master_ = -1;
  int slave_ = -1;
  int stderr_ = -1;
  int stop_pipe_[2] = {-1, -1};
  termios modes_before_{};
  std::optional<termios> modes_after_;
  std::optional<ExitStatus> status_;

  mutable std::recursive_mutex mutex_;
  std::condition_variable_any changed_;
  std::unique_ptr<EmulatedScreen> screen_;
  std::string raw_;
  std::string errors_;
  bool output_closed_ = false;
  bool output_paused_ = false;
  bool errors_closed_ = true;
  std::thread reader_;
};

// The program run without a terminal: standard input from stdin_path, standard output into
// stdout_path (or captured when empty), standard error captured, no controlling terminal.
struct PlainRun {
  std::optional<ExitStatus> status;  // none: still running at the wait limit, then killed
  std::string out;
  std::string err;
  milliseconds took{0};
};
PlainRun run_without_terminal(const RunOptions& options,
                              const std::string& stdin_path = "/dev/null",
                              const std::string& stdout_path = "");

}  // namespace quern
