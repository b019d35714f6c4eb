/*
 * Starts the program in a forked child with its streams redirected, and lets a test watch, signal
 * and await it. Standard error, and standard output unless piped, go to files that are read afresh
 * on each request, while piped output gathers in one growing string. The object owns the child,
 * the pipe's reading end and both files, and its destructor ends or removes what is left.
 */
#include "unattended_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "process_status.h"
#include "program_command.h"

namespace quern {

std::unique_ptr<UnattendedRun> UnattendedRun::start(const RunOptions& options, bool piped_output) {
  const auto command = program_command(options);
  if (!command) return nullptr;
  std::unique_ptr<UnattendedRun> run(new UnattendedRun);
  // Beside the working directory, so that they are no entries of it.
  run->output_path_ = options.working_dir + ".stdout";
  run->errors_path_ = options.working_dir + ".stderr";
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps the reading end out of the program; if it held one itself, close_output
  // would not leave the pipe without a reader.
  if (piped_output && pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }

  run->pid_ = fork();
  if (run->pid_ == 0) {
    // A session of its own: no controlling terminal, whatever the test runner had.
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    const int out = piped_output
                        ? pipe_ends[1]
                        : open(run->output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = options.stderr_fd >= 0
                        ? options.stderr_fd
                        : open(run->errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir, so a relative path means the same to child and parent.
    // _exit skips the exit handlers and buffers copied from the test runner.
    if (in < 0 || out < 0 || err < 0 || chdir(options.working_dir.c_str()) != 0) _exit(126);
    // The copies dup2 makes lack the close-on-exec flag and so survive execve.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(command->argv[0], command->argv.data(), command->envp.data());
    _exit(127);
  }
  // While the parent kept a writing end, read_output would never meet the pipe's end. This comes
  // before the fork check so that the destructor closes the reading end after a failed fork too.
  if (piped_output) {
    close(pipe_ends[1]);
    run->output_pipe_ = pipe_ends[0];
  }
  if (run->pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return nullptr;
  }
  return run;
}

UnattendedRun::~UnattendedRun() {
  // A pid of -1 must not reach kill, which would signal every process it may. Once a status is
  // held, the number may belong to another process.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_output();
  unlink(output_path_.c_str());
  unlink(errors_path_.c_str());
}

// Text found by an earlier call returns at once. A timeout returns too, so the caller has to look
// for the text in the result.
std::string UnattendedRun::read_output(const std::string& text, milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  while (output_pipe_ >= 0 && piped_.find(text) == std::string::npos) {
    const auto left = timeout - std::chrono::duration_cast<milliseconds>(
                                    std::chrono::steady_clock::now() - start);
    if (left.count() <= 0) break;
    pollfd readable{output_pipe_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(output_pipe_, buffer, sizeof buffer);
    if (got <= 0) break;
    piped_.append(buffer, static_cast<size_t>(got));
  }
  return piped_;
}

void UnattendedRun::close_output() {
  if (output_pipe_ >= 0) close(output_pipe_);
  // Makes a second call, such as the destructor's, do nothing.
  output_pipe_ = -1;
}

bool UnattendedRun::signal(int number) { return pid_ > 0 && !status_ && kill(pid_, number) == 0; }

std::optional<ExitStatus> UnattendedRun::wait_exit(milliseconds timeout) {
  return wait_for_exit(pid_, status_, "quern", timeout);
}

std::unique_ptr<UnattendedRun> UnattendedRun::capture(const std::string& dir,
                                                      const std::vector<std::string>& args,
                                                      const std::string& fake_time) {
  RunOptions options;
  options.args = {"--no-screen", "-c", "cap.log"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.working_dir = dir;
  options.fake_time = fake_time;
  return start(options);
}

// Empty for a piped run, which writes no such file.
std::string UnattendedRun::output() const { return read_file(output_path_).value_or(""); }

std::string UnattendedRun::errors() const { return read_file(errors_path_).value_or(""); }

testing::AssertionResult UnattendedRun::wait_for_error_text(const std::string& text,
                                                            milliseconds timeout) {
  auto found = wait_until([&] { return errors().find(text) != std::string::npos; },
                          "\"" + text + "\" on standard error", timeout);
  if (!found) found << "\nstandard error so far:\n" << errors();
  return found;
}

}  // namespace quern
