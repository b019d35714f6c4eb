/*
 * Gives tests a serial line in one of two forms: a pty whose master this object holds, or a
 * quern-line child process that makes the link itself. With a pty, the test plays the far device
 * by writing to and reading from the master, and can ask for the rate, modes and queue of the
 * slave. With the tool, it works through the child's standard input, signals and exit status. The
 * descriptors and the process id start out unset, and the methods check most of them to tell which
 * form they serve. The destructor cleans up after both.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "kernel_rate.h"
#include "process_status.h"
#include "pty_pair.h"

namespace quern {

std::unique_ptr<SerialLine> SerialLine::open_pty(const std::string& link) {
  std::unique_ptr<SerialLine> line(new SerialLine);
  // The modes set here stay with the slave while the master is open.
  PtyPair pair(PtyPair::Setup{.raw = true, .keep_slave = false});
  if (!pair.ok()) {
    ADD_FAILURE() << pair.error();
    return nullptr;
  }
  line->slave_path_ = pair.slave_path();
  line->master_ = pair.release_master();
  const char* const name = line->slave_path_.c_str();

  if (!link.empty()) {
    if (symlink(name, link.c_str()) != 0) {
      ADD_FAILURE() << "linking " << link << ": " << std::strerror(errno);
      return nullptr;
    }
    // Stored only once the link has been made, so that the destructor does not remove something
    // else that already stood at that path.
    line->link_ = link;
  }
  return line;
}

std::unique_ptr<SerialLine> SerialLine::run_tool(const std::string& link,
                                                 const std::vector<std::string>& args,
                                                 const std::string& log_path) {
  std::unique_ptr<SerialLine> line(new SerialLine);
  line->link_ = link;

  std::vector<std::string> words{QUERN_LINE_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back(link);
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must therefore stay unchanged until execv;
  // the list has to end with a null pointer.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string log = log_path.empty() ? "/dev/null" : log_path;

  int input[2];
  // Close-on-exec keeps the write end out of the tool. If the tool held a copy, closing ours would
  // never give it an end of input.
  if (pipe2(input, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  line->pid_ = fork();
  if (line->pid_ == 0) {
    dup2(input[0], STDIN_FILENO);
    if (output >= 0) {
      dup2(output, STDOUT_FILENO);
      dup2(output, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  if (output >= 0) close(output);
  line->stdin_ = input[1];
  if (line->pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return nullptr;
  }

  // Done when the link exists or the tool has ended. lstat looks at the link itself, so its target
  // does not matter. The exit status is stored at once, because waitpid hands it out only once.
  auto ready = [&] {
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) return true;
    int status = 0;
    if (!line->status_ && waitpid(line->pid_, &status, WNOHANG) == line->pid_) {
      line->status_ = decode_wait_status(status);
    }
    return line->status_.has_value();
  };
  const auto waited = wait_until(ready, "quern-line to make " + link);
  if (!waited || line->status_) {
    ADD_FAILURE() << (waited ? "quern-line ended: " + describe(*line->status_)
                             : std::string(waited.message()))
                  << "\n"
                  << read_file(log).value_or("");
    return nullptr;
  }
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  // readlink adds no terminating zero, so the length it returns must bound the copy.
  if (length > 0) line->slave_path_.assign(target, static_cast<size_t>(length));
  return line;
}

// The lock file goes while the master is still open, that is, while the slave's name still belongs
// to this line. A tool first gets the end of its input, then SIGTERM, and SIGKILL only if it has
// not ended within the wait. The link of a running tool is not removed here.
SerialLine::~SerialLine() {
  if (queue_watch_ >= 0) close(queue_watch_);
  if (master_ >= 0) {
    PtyPair::remove_lock_file(slave_path_);
    close(master_);
  }
  close_stdin();
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGTERM);
    if (!wait_exit()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (pid_ < 0 && !link_.empty()) unlink(link_.c_str());
}

// Returns once the line has accepted every byte, however many partial writes that takes. With a
// full line and no reader it waits without limit.
bool SerialLine::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // The master does not block: wait for the program to take what the line holds.
      pollfd out{master_, POLLOUT, 0};
      poll(&out, 1, -1);
      continue;
    }
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Writes until the line has taken nothing for the quiet time, and returns how many bytes went in.
// Each success starts the wait afresh: if 4000 of 10000 bytes fit and no room appears after that,
// the result is 4000.
size_t SerialLine::write_until_held(std::string_view bytes, milliseconds quiet) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    pollfd out{master_, POLLOUT, 0};
    if (written < 0 && errno == EAGAIN && poll(&out, 1, static_cast<int>(quiet.count())) > 0) {
      continue;
    }
    break;
  }
  return done;
}

std::string SerialLine::take_sent() {
  std::string sent;
  char buffer[4096];
  for (;;) {
    pollfd watch{master_, POLLIN, 0};
    // The zero timeout makes this return at once when nothing is waiting. poll also reports a
    // hang-up, so the readable flag is checked separately.
    if (master_ < 0 || poll(&watch, 1, 0) <= 0 || (watch.revents & POLLIN) == 0) break;
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    sent.append(buffer, static_cast<size_t>(got));
  }
  return sent;
}

std::optional<uint32_t> SerialLine::rate() const {
  if (master_ < 0) return std::nullopt;
  return kernel_line_rate(master_);
}

std::optional<termios> SerialLine::modes() const {
  // On a pty master the terminal requests reach the slave's settings.
  termios modes{};
  if (master_ < 0 || tcgetattr(master_, &modes) != 0) return std::nullopt;
  return modes;
}

// Counts the bytes waiting to be read on the slave side, or gives -1 if that cannot be found out.
// The slave is opened at the first call and kept, so from then on the master sees no hang-up when
// the program closes its own end. O_NOCTTY keeps the slave from becoming the test's controlling
// terminal.
long SerialLine::queued() {
  if (queue_watch_ < 0 && !slave_path_.empty()) {
    queue_watch_ = open(slave_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  int count = 0;
  if (queue_watch_ < 0 || ioctl(queue_watch_, FIONREAD, &count) != 0) return -1;
  return count;
}

bool SerialLine::write_stdin(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(stdin_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void SerialLine::close_stdin() {
  if (stdin_ >= 0) close(stdin_);
  // Resetting the descriptor makes a second call harmless, such as the destructor's after a test
  // has closed it.
  stdin_ = -1;
}

// Once the exit status is known the process has been reaped and its number may belong to another,
// so nothing is sent.
bool SerialLine::signal(int number) { return pid_ > 0 && !status_ && kill(pid_, number) == 0; }

std::optional<ExitStatus> SerialLine::wait_exit(milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  return wait_for_exit(pid_, status_, "quern-line", timeout);
}

}  // namespace quern
