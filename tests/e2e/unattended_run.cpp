#include "unattended_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process_status.h"
#include "program_command.h"

namespace quern {

std::unique_ptr<UnattendedRun> UnattendedRun::start(const RunOptions& options) {
  const auto command = program_command(options);
  if (!command) return nullptr;
  std::unique_ptr<UnattendedRun> run(new UnattendedRun);
  // Beside the working directory, so that they are no entries of it.
  run->output_path_ = options.working_dir + ".stdout";
  run->errors_path_ = options.working_dir + ".stderr";

  run->pid_ = fork();
  if (run->pid_ == 0) {
    // A session of its own: no controlling terminal, whatever the test runner had.
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(run->output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = options.stderr_fd >= 0
                        ? options.stderr_fd
                        : open(run->errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(options.working_dir.c_str()) != 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(command->argv[0], command->argv.data(), command->envp.data());
    _exit(127);
  }
  if (run->pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return nullptr;
  }
  return run;
}

UnattendedRun::~UnattendedRun() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(output_path_.c_str());
  unlink(errors_path_.c_str());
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
