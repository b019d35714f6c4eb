/*
 * Runs the program under test in a child process, either on a pseudo-terminal or with plain files
 * as its standard streams. QuernRun::start prepares the command and descriptors, forks, then
 * starts a reader thread that feeds terminal output to an emulated screen. The test's thread types
 * keys and polls for conditions on that screen, while mutex_ guards the screen, captured output
 * and exit state both threads share. Once the program is reaped, its terminal modes are saved, the
 * slave side is closed and the remaining output is drained, in that order. run_without_terminal
 * takes the shorter path: files in, files out, and a polled wait.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "emulated_screen.h"
#include "harness.h"
#include "process_status.h"
#include "program_command.h"

extern char** environ;

namespace quern {

namespace {

// Where Debian's faketime package puts the library, by architecture.
std::string fake_time_library() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(path, R_OK) == 0) return path;
  }
  return "";
}

// Replaces the entry for name or appends one. The prefix includes the equals sign, so setting TERM
// leaves an entry such as TERMINFO=/x alone.
void set_variable(std::vector<std::string>& env, const std::string& name,
                  const std::string& value) {
  const std::string prefix = name + "=";
  for (auto& entry : env) {
    if (entry.starts_with(prefix)) {
      entry = prefix + value;
      return;
    }
  }
  env.push_back(prefix + value);
}

// Bytes written to the master arrive at the program as if typed. A write may take only part of
// them, so the loop advances until none are left, and it gives up silently on any error but EINTR.
// user points at the master descriptor itself and must outlive the screen's use of it.
void reply_to_program(const char* bytes, size_t length, void* user) {
  const int master = *static_cast<int*>(user);
  while (length > 0) {
    const ssize_t written = write(master, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace

// Builds the environment in layers: the test's own, then the fixed terminal and locale settings,
// then the fake clock, then options.env. A later layer replaces an earlier one, so a test can
// override even TERM. Gives nullptr, with a test failure recorded, when a fake time is asked for
// and the library is not found.
std::unique_ptr<Command> program_command(const RunOptions& options) {
  auto command = std::make_unique<Command>();
  command->words = {options.program.empty() ? QUERN_BINARY : options.program};
  command->words.insert(command->words.end(), options.args.begin(), options.args.end());
  std::vector<std::string>& env = command->env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  set_variable(env, "TERM", "xterm-256color");
  set_variable(env, "LANG", "C.UTF-8");
  set_variable(env, "LC_ALL", "C.UTF-8");
  // libfaketime is loaded into the program itself: the faketime wrapper would stand between
  // the test and the program's exit status and signals.
  if (!options.fake_time.empty()) {
    const std::string library = fake_time_library();
    if (library.empty()) {
      ADD_FAILURE() << "libfaketime is not installed (Debian package faketime)";
      return nullptr;
    }
    set_variable(env, "LD_PRELOAD", library);
    set_variable(env, "FAKETIME", options.fake_time);
    // Only calendar time is faked; intervals measured on the monotonic clock stay real.
    set_variable(env, "FAKETIME_DONT_FAKE_MONOTONIC", "1");
    set_variable(env, "FAKETIME_NO_CACHE", "1");
    // A sanitized build would refuse to start with another library preloaded before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Existing options are kept in front, joined by a colon: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    set_variable(env, "ASAN_OPTIONS",
                 std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                     "verify_asan_link_order=0");
  }
  for (const auto& [name, value] : options.env) set_variable(env, name, value);
  // argv and envp point into the strings of words and env, so they are filled only after the last
  // change to either; adding or altering a string later could leave a pointer dangling. Both lists
  // end in the null pointer execve requires.
  for (auto& word : command->words) command->argv.push_back(word.data());
  command->argv.push_back(nullptr);
  for (auto& entry : env) command->envp.push_back(entry.data());
  command->envp.push_back(nullptr);
  return command;
}

// Gives a running program with its reader thread, or nullptr after recording a test failure. Early
// returns rely on the destructor to close the descriptors already stored in the run and to kill a
// child already forked.
std::unique_ptr<QuernRun> QuernRun::start(const RunOptions& options) {
  std::unique_ptr<QuernRun> run(new QuernRun);
  // Everything the child needs is built before fork: only async-signal-safe calls after it.
  const auto command = program_command(options);
  if (!command) return nullptr;
  const std::string directory = options.working_dir.empty() ? "." : options.working_dir;

  // The size is set as the terminal is created, so the program's first query already sees it.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (openpty(&run->master_, &run->slave_, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return nullptr;
  }
  fcntl(run->master_, F_SETFD, FD_CLOEXEC);
  fcntl(run->slave_, F_SETFD, FD_CLOEXEC);
  // Taken before the program can touch the terminal; modes_restored compares against this.
  tcgetattr(run->slave_, &run->modes_before_);

  int errors[2] = {-1, -1};
  if (options.separate_stderr && pipe2(errors, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }
  if (pipe2(run->stop_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }

  int job_pipe[2] = {-1, -1};
  if (options.as_job && pipe2(job_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }

  // The callback gets the address of master_ inside the heap-allocated run, which stays put when
  // the unique_ptr is moved to the caller.
  run->screen_ = std::make_unique<EmulatedScreen>(options.rows, options.columns, reply_to_program,
                                                  &run->master_);
  run->pid_ = fork();
  if (run->pid_ == 0) {
    // A new session comes first: only a session leader without a controlling terminal can acquire
    // one with TIOCSCTTY.
    setsid();
    ioctl(run->slave_, TIOCSCTTY, 0);
    if (options.as_job) {
      // As a shell starts a job: its own group, made the terminal's foreground before it
      // runs; the leader tells the harness who it is and ends as it ends.
      const pid_t job = fork();
      if (job > 0) {
        // Leader and job both call setpgid, so the group exists whichever of them is scheduled
        // first; tcsetpgrp needs it to exist.
        setpgid(job, job);
        tcsetpgrp(run->slave_, job);
        [[maybe_unused]] const ssize_t told = write(job_pipe[1], &job, sizeof job);
        int status = 0;
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        // The leader dies by the same signal, so the harness, which can wait only for its own
        // child, sees what happened to the job. A job that exits with 3 likewise makes the leader
        // exit with 3.
        if (WIFSIGNALED(status)) {
          ::signal(WTERMSIG(status), SIG_DFL);
          kill(getpid(), WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
      }
      // Exit codes tell the setup failures apart: 125 for a failed second fork, 126 for a failed
      // chdir, 127 for a failed execve.
      if (job < 0) _exit(125);
      setpgid(0, 0);
      // Waits until the leader has given it the terminal.
      const timespec moment{0, 1'000'000};
      while (tcgetpgrp(run->slave_) != getpid()) nanosleep(&moment, nullptr);
    }
    // Copies made by dup2 do not inherit close-on-exec, so the three standard streams survive
    // execve while the originals are closed.
    dup2(run->slave_, STDIN_FILENO);
    dup2(run->slave_, STDOUT_FILENO);
    dup2(errors[1] >= 0 ? errors[1] : run->slave_, STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // Descriptors other tests' runs hold open must not leak into this program.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    ::signal(SIGPIPE, SIG_DFL);
    // No PATH search takes place, and a relative program path is resolved from the working
    // directory entered above.
    execve(command->argv[0], command->argv.data(), command->envp.data());
    _exit(127);
  }
  if (errors[1] >= 0) close(errors[1]);
  if (options.as_job) {
    // This copy of the write end must go before the read. If the leader exits without sending a
    // pid, the read then meets end of file instead of blocking.
    close(job_pipe[1]);
    pid_t job = -1;
    const bool told = run->pid_ > 0 && read(job_pipe[0], &job, sizeof job) == sizeof job;
    close(job_pipe[0]);
    if (!told) {
      ADD_FAILURE() << "the job did not start";
      return nullptr;
    }
    run->job_ = job;
  }
  if (run->pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (errors[0] >= 0) close(errors[0]);
    return nullptr;
  }
  run->stderr_ = errors[0];
  // Without a separate pipe, standard error goes to the terminal. Marking it closed from the start
  // lets the reader finish on the terminal's end alone.
  run->errors_closed_ = errors[0] < 0;
  run->reader_ = std::thread([raw = run.get()] { raw->read_output(); });
  return run;
}

// A program still running is killed and reaped first. The job and its leader are separate
// processes, so each gets its own SIGKILL, but only the leader is a child to wait for here. The
// reader is joined before any descriptor is closed, since it may be polling them.
QuernRun::~QuernRun() {
  if (pid_ > 0 && !status_) {
    if (job_ > 0) kill(job_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (stop_pipe_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(stop_pipe_[1], &byte, 1);
  }
  if (reader_.joinable()) reader_.join();
  for (const int fd : {master_, slave_, stderr_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

// Body of the reader thread. The flags are sampled under the lock, but poll and read run without
// it, so the test's thread is not held up while no output arrives. Ends when both streams are
// closed or a byte arrives on the stop pipe.
void QuernRun::read_output() {
  char buffer[8192];
  for (;;) {
    std::vector<pollfd> fds{{stop_pipe_[0], POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (output_closed_ && errors_closed_) return;
      if (!output_closed_ && !output_paused_) fds.push_back({master_, POLLIN, 0});
      if (!errors_closed_) fds.push_back({stderr_, POLLIN, 0});
    }
    // A short timeout, so that a pause or its end is seen soon.
    if (poll(fds.data(), fds.size(), 20) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Entry 0 is the stop pipe in every round, so a stop request wins over output still waiting.
    if (fds[0].revents != 0) return;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      const bool terminal = fds[i].fd == master_;
      if (got <= 0) {
        // The terminal reads EIO once the program's side is closed and all is read.
        (terminal ? output_closed_ : errors_closed_) = true;
      } else if (terminal) {
        // The raw bytes and the screen change under one lock, so no caller sees one without the
        // other.
        raw_.append(buffer, static_cast<size_t>(got));
        screen_->feed(std::string_view(buffer, static_cast<size_t>(got)));
      } else {
        errors_.append(buffer, static_cast<size_t>(got));
      }
      changed_.notify_all();
    }
  }
}

// While paused, the reader leaves the master unread, so a program that keeps writing eventually
// fills the terminal's buffer and blocks. Resume before waiting for the exit, or finish_output
// waits out its whole limit.
void QuernRun::pause_output(bool paused) {
  std::lock_guard lock(mutex_);
  output_paused_ = paused;
}

// Draws on the emulated screen only: the program gets no input from it and raw_output does not
// show the bytes.
void QuernRun::scribble(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  screen_->feed(bytes);
}

// Reaches the job rather than its leader when there is one. After reaping it refuses, because the
// system may have given the pid to another process.
bool QuernRun::signal(int number) {
  return pid_ > 0 && !status_ && kill(job_ > 0 ? job_ : pid_, number) == 0;
}

// The command name in the stat entry stands in parentheses and may itself contain spaces or
// parentheses, so the search is for the last one. In "42 (quern) S 1" that is index 9, and the
// state letter is at 11. Gives 0 when the entry cannot be read.
char QuernRun::state() const {
  const auto stat = read_file("/proc/" + std::to_string(job_ > 0 ? job_ : pid_) + "/stat");
  if (!stat) return 0;
  const size_t end = stat->rfind(')');
  return end != std::string::npos && end + 2 < stat->size() ? (*stat)[end + 2] : 0;
}

std::string QuernRun::screen_row(int row) const {
  std::lock_guard lock(mutex_);
  return screen_->row_text(row);
}

// Rows count from 1, which leaves 0 free to mean not found.
int QuernRun::find_row(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (int row = 1; row <= screen_->rows(); ++row) {
    if (screen_->row_text(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

Cell QuernRun::cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  return screen_->cell(row, column);
}

std::pair<int, int> QuernRun::cursor() const {
  std::lock_guard lock(mutex_);
  return screen_->cursor();
}

bool QuernRun::cursor_visible() const {
  std::lock_guard lock(mutex_);
  return screen_->cursor_visible();
}

std::string QuernRun::title() const {
  std::lock_guard lock(mutex_);
  return screen_->title();
}

std::string QuernRun::screen_dump() const {
  std::lock_guard lock(mutex_);
  std::ostringstream dump;
  const auto [row, column] = screen_->cursor();
  dump << "screen (cursor at " << row << "," << column << ", "
       << (screen_->cursor_visible() ? "visible" : "hidden") << "):\n";
  for (int r = 1; r <= screen_->rows(); ++r) {
    dump << (r < 10 ? " " : "") << r << "|" << screen_->row_text(r) << "\n";
  }
  if (status_) dump << "program ended: " << describe(*status_) << "\n";
  if (!errors_.empty()) dump << "standard error:\n" << errors_ << "\n";
  return dump.str();
}

std::string QuernRun::raw_output() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::string QuernRun::error_output() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

bool QuernRun::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    keys.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The emulated screen changes first and under the lock, so output the program draws for the new
// size is not fed to a screen of the old one. Setting the size on the master also sends SIGWINCH
// to the foreground process group.
bool QuernRun::resize(int rows, int columns) {
  std::lock_guard lock(mutex_);
  screen_->resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  return ioctl(master_, TIOCSWINSZ, &size) == 0;
}

// Calls done with mutex_ held, and done may lock it again through screen_row and the like, so the
// mutex has to be recursive. The condition is tested before the deadline, so even a zero timeout
// checks it once.
testing::AssertionResult QuernRun::wait_for(const std::function<bool()>& done,
                                            std::string_view what, milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (done()) return testing::AssertionSuccess();
    if (reap()) {
      // Whatever it wrote last is on the screen now; after that nothing changes.
      lock.unlock();
      // The lock is released first because the reader needs it to store the last output and report
      // the end.
      finish_output();
      lock.lock();
      if (done()) return testing::AssertionSuccess();
      return testing::AssertionFailure() << "the program ended before " << what << "\n"
                                         << screen_dump();
    }
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << screen_dump();
    }
    // The wait is kept short because the reader signals only new output; the program's exit or a
    // change of terminal modes wakes nobody.
    changed_.wait_for(lock, milliseconds(20));
  }
}

// Row 0 stands for any row, and the text may appear anywhere within the row.
testing::AssertionResult QuernRun::wait_for_text(int row, std::string_view text,
                                                 milliseconds timeout) {
  const std::string where = row == 0 ? "any row" : "row " + std::to_string(row);
  return wait_for(
      [&] {
        return row == 0 ? find_row(text) != 0 : screen_row(row).find(text) != std::string::npos;
      },
      "\"" + std::string(text) + "\" on " + where, timeout);
}

// Both line buffering and echo must be off. Keys typed earlier could be echoed onto the screen or
// held back until a line end.
testing::AssertionResult QuernRun::wait_for_raw_input(milliseconds timeout) {
  return wait_for([&] { return (modes_now().c_lflag & (ICANON | ECHO)) == 0; },
                  "raw keyboard input", timeout);
}

// Once the program has ended, the saved modes answer, since slave_ may be closed by then.
termios QuernRun::modes_now() const {
  termios modes{};
  std::lock_guard lock(mutex_);
  if (modes_after_) return *modes_after_;
  tcgetattr(slave_, &modes);
  return modes;
}

// Checks for the program's end without blocking. A child can be waited for only once, so the
// stored status answers later calls. The modes are read here because finish_output closes the
// slave afterwards.
bool QuernRun::reap() {
  std::lock_guard lock(mutex_);
  if (status_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = decode_wait_status(status);
  termios modes{};
  if (tcgetattr(slave_, &modes) == 0) modes_after_ = modes;
  return true;
}

// Call only after reap has succeeded, and without holding mutex_. The five-second limit covers a
// stream that stays open, for instance because a process the program left behind still holds it.
void QuernRun::finish_output() {
  {
    std::lock_guard lock(mutex_);
    if (slave_ >= 0) {
      // With the last slave descriptor closed the master reports the end of output.
      close(slave_);
      slave_ = -1;
    }
  }
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5),
                    [&] { return output_closed_ && errors_closed_; });
}

// Gives nullopt on timeout and leaves the program running; the destructor ends it. Otherwise the
// remaining output is collected first, so the screen is final on return.
std::optional<ExitStatus> QuernRun::wait_exit(milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  while (!reap()) {
    if (std::chrono::steady_clock::now() - start >= timeout) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
  finish_output();
  return status_;
}

// Meaningful only after wait_exit or a wait that noticed the end, because reap is what records the
// later modes.
testing::AssertionResult QuernRun::modes_restored() const {
  if (!modes_after_) return testing::AssertionFailure() << "the program has not ended";
  if (same_modes(modes_before_, *modes_after_)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "before: " << describe_modes(modes_before_)
                                     << "\nafter:  " << describe_modes(*modes_after_);
}

// Output goes to files, not pipes, so a program that writes a lot cannot block on a reader that is
// merely waiting for its exit. When stdout_path is given, that file is truncated and then read
// back for the result.
PlainRun run_without_terminal(const RunOptions& options, const std::string& stdin_path,
                              const std::string& stdout_path) {
  PlainRun result;
  const auto command = program_command(options);
  if (!command) return result;
  const std::string directory = options.working_dir.empty() ? "." : options.working_dir;

  TempDir outputs;
  const std::string out_path = stdout_path.empty() ? outputs.file("stdout") : stdout_path;
  const std::string err_path = outputs.file("stderr");
  const int in = open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) {
    ADD_FAILURE() << "opening the standard files: " << std::strerror(errno);
    for (int fd : {in, out, err}) {
      if (fd >= 0) close(fd);
    }
    return result;
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal either
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execve(command->argv[0], command->argv.data(), command->envp.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - started >= kWaitLimit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // A run killed at the limit returns without setting status, out or err, and reports the
      // limit as its duration.
      result.took = kWaitLimit;
      return result;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  result.took =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  result.status = decode_wait_status(status);
  result.out = read_file(out_path).value_or("");
  result.err = read_file(err_path).value_or("");
  return result;
}

}  // namespace quern
