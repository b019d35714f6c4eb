#include "ui/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>

namespace quern {

namespace {

// Everything the signal handlers touch. Handlers only record and wake the poll; the
// program acts on what they recorded as ordinary code.
volatile sig_atomic_t g_termination = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake_read = -1;
int g_wake_write = -1;
// The modes a crash puts back, valid while g_crash_in_fd is not -1.
termios g_saved_modes{};
volatile sig_atomic_t g_crash_in_fd = -1;
volatile sig_atomic_t g_crash_out_fd = -1;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kHandledCount =
    std::size(kTerminationSignals) + 1 + std::size(kCrashSignals);  // + SIGWINCH

void wake_poll() {
  const int saved_errno = errno;
  if (g_wake_write >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(g_wake_write, &byte, 1);
  }
  errno = saved_errno;
}

void on_termination(int signal_number) {
  g_termination = signal_number;
  wake_poll();
}

void on_resize(int) {
  g_resized = 1;
  wake_poll();
}

// The terminal must not be left raw with the cursor hidden by a crashing program; then the
// signal's own action (a core dump) goes ahead.
void on_crash(int signal_number) {
  const int in_fd = g_crash_in_fd;
  if (in_fd >= 0) tcsetattr(in_fd, TCSANOW, &g_saved_modes);
  const int out_fd = g_crash_out_fd;
  if (out_fd >= 0) {
    static const char kReset[] = "\033[0m\033[?25h";
    [[maybe_unused]] ssize_t ignored = write(out_fd, kReset, sizeof kReset - 1);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

void open_wake_pipe() {
  if (g_wake_read >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wake_write = fds[1];
  g_wake_read = fds[0];
}

void drain_wake_pipe() {
  char bytes[64];
  while (read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

class FdTerminal final : public Terminal {
 public:
  FdTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

  void start() override;
  void restore() override;
  bool write_all(std::string_view bytes) override;
  std::size_t read_available(uint8_t* buffer, std::size_t capacity) override;
  int input_descriptor() override { return watching_ ? in_fd_ : -1; }
  int signal_descriptor() override { return started_ ? g_wake_read : -1; }
  int poll(pollfd* fds, nfds_t count, int timeout_ms) override;
  TerminalSize size() override;
  bool utf8() override;
  uint8_t erase_character() override;

 private:
  struct Handled {
    int signal_number;
    bool installed;
    struct sigaction previous;
  };

  void install(int signal_number, void (*handler)(int), int flags);

  int in_fd_;
  int out_fd_;
  bool started_ = false;
  bool modes_saved_ = false;
  termios saved_modes_{};
  bool raw_ = false;
  bool watching_ = true;  // input has not ended
  Handled handled_[kHandledCount]{};
  int handled_count_ = 0;
  bool size_known_ = false;
  // Until the terminal tells, it is taken to be just the size of the screen.
  TerminalSize size_{kScreenRows, kScreenColumns};
  int utf8_ = -1;  // -1: not asked yet
};

void FdTerminal::start() {
  if (started_) return;
  open_wake_pipe();
  if (g_wake_read >= 0) drain_wake_pipe();  // wake-ups from before concern nobody now
  if (isatty(in_fd_) && tcgetattr(in_fd_, &saved_modes_) == 0) {
    modes_saved_ = true;
    termios raw = saved_modes_;
    // Bytes arrive as typed: no echo, no line editing, no signal, flow-control or break
    // keys, CR kept as CR, all eight bits. Output processing stays, so that plain text
    // written later still gets its line ends.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXANY);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_ = tcsetattr(in_fd_, TCSADRAIN, &raw) == 0;
    g_saved_modes = saved_modes_;
    g_crash_in_fd = in_fd_;
  }
  g_crash_out_fd = out_fd_;

  handled_count_ = 0;
  for (int signal_number : kTerminationSignals) install(signal_number, on_termination, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  for (int signal_number : kCrashSignals) install(signal_number, on_crash, 0);
  started_ = true;
}

void FdTerminal::install(int signal_number, void (*handler)(int), int flags) {
  Handled& handled = handled_[handled_count_++];
  handled.signal_number = signal_number;
  handled.installed = false;
  if (sigaction(signal_number, nullptr, &handled.previous) != 0) return;
  // A signal the program was started to ignore (nohup, a background job) stays ignored.
  if (handled.previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  handled.installed = sigaction(signal_number, &action, nullptr) == 0;
}

void FdTerminal::restore() {
  if (!started_) return;
  g_crash_in_fd = -1;
  g_crash_out_fd = -1;
  for (int i = 0; i < handled_count_; ++i) {
    if (handled_[i].installed) sigaction(handled_[i].signal_number, &handled_[i].previous, nullptr);
  }
  handled_count_ = 0;
  // Drain, not flush: what the user typed ahead is theirs to keep.
  if (modes_saved_) tcsetattr(in_fd_, TCSADRAIN, &saved_modes_);
  raw_ = false;
  started_ = false;
}

bool FdTerminal::write_all(std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(out_fd_, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // An output descriptor left non-blocking by someone else: wait until it drains.
      pollfd out{out_fd_, POLLOUT, 0};
      if (poll(&out, 1, -1) >= 0 || (errno == EINTR && g_termination == 0)) continue;
    }
    return false;
  }
  return true;
}

std::size_t FdTerminal::read_available(uint8_t* buffer, std::size_t capacity) {
  if (!watching_ || capacity == 0) return 0;
  // In raw mode a read returns at once; otherwise (a pipe, a file, a terminal not yet
  // started) it could block, so readiness is asked first.
  if (!raw_) {
    pollfd in{in_fd_, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return 0;
    if ((in.revents & POLLIN) == 0) {
      if ((in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) watching_ = false;
      return 0;
    }
  }
  for (;;) {
    const ssize_t count = read(in_fd_, buffer, capacity);
    if (count > 0) return static_cast<std::size_t>(count);
    if (count == 0) {
      if (!raw_) watching_ = false;  // end of file; in raw mode it only means no bytes
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) watching_ = false;
    return 0;
  }
}

int FdTerminal::poll(pollfd* fds, nfds_t count, int timeout_ms) {
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready <= 0) return ready;
  for (nfds_t i = 0; i < count; ++i) {
    const short events = fds[i].revents;
    if (fds[i].fd == in_fd_ && watching_ && (events & POLLIN) == 0 &&
        (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      watching_ = false;  // the keyboard is gone; watching it further would only spin
    }
    if (fds[i].fd == g_wake_read && g_wake_read >= 0 && events != 0) drain_wake_pipe();
  }
  return ready;
}

TerminalSize FdTerminal::size() {
  if (size_known_ && started_ && g_resized == 0) return size_;
  g_resized = 0;
  winsize window{};
  if ((ioctl(out_fd_, TIOCGWINSZ, &window) == 0 || ioctl(in_fd_, TIOCGWINSZ, &window) == 0) &&
      window.ws_row > 0 && window.ws_col > 0) {
    size_ = TerminalSize{window.ws_row, window.ws_col};
  } else {
    size_ = TerminalSize{kScreenRows, kScreenColumns};
  }
  size_known_ = true;
  return size_;
}

bool FdTerminal::utf8() {
  if (utf8_ < 0) {
    // Asks the user's locale without leaving it set: the rest of the program keeps the
    // C locale it was written for.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    utf8_ = 0;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
      utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? 1 : 0;
    }
    std::setlocale(LC_CTYPE, previous.c_str());
  }
  return utf8_ == 1;
}

uint8_t FdTerminal::erase_character() {
  termios modes{};
  if (!isatty(in_fd_) || tcgetattr(in_fd_, &modes) != 0) return 0;
  const cc_t erase = modes.c_cc[VERASE];
  return erase == _POSIX_VDISABLE ? 0 : static_cast<uint8_t>(erase);
}

}  // namespace

Terminal& system_terminal() {
  // Never destroyed: an exit path may still restore the terminal after static destruction.
  static FdTerminal* const terminal = new FdTerminal(STDIN_FILENO, STDOUT_FILENO);
  return *terminal;
}

std::unique_ptr<Terminal> make_terminal(int in_fd, int out_fd) {
  return std::make_unique<FdTerminal>(in_fd, out_fd);
}

int recorded_termination_signal() { return g_termination; }

void record_termination_signal(int signal_number) { g_termination = signal_number; }

}  // namespace quern
