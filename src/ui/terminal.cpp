#include "ui/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/never_destroyed.h"
#include "base/signals.h"

namespace quern {

namespace {

// The terminal behind fd opened once more, non-blocking: a description of the program's own,
// whose flags never reach the shell that shares fd's.
int open_again(int fd, int access) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// What a crash or a stop puts back, valid while g_crash_in_fd is not -1.
termios g_saved_modes{};
volatile sig_atomic_t g_crash_in_fd = -1;
volatile sig_atomic_t g_crash_out_fd = -1;
// Set when a stop has handed the terminal back: the program takes it again whenever it runs
// on.
volatile sig_atomic_t g_handed_back = 0;
// Set while the frames go to the alternate screen.
volatile sig_atomic_t g_alternate_screen = 0;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Gives the terminal its own modes, colours and cursor back, from a signal handler.
void hand_terminal_back() {
  const int in_fd = g_crash_in_fd;
  if (in_fd >= 0) tcsetattr(in_fd, TCSANOW, &g_saved_modes);
  const int out_fd = g_crash_out_fd;
  if (out_fd >= 0) {
    static const char kLeaveAlternate[] = "\033[?1049l";
    static const char kReset[] = "\033[0m\033[?25h";
    if (g_alternate_screen != 0) {
      [[maybe_unused]] ssize_t ignored = write(out_fd, kLeaveAlternate, sizeof kLeaveAlternate - 1);
    }
    [[maybe_unused]] ssize_t ignored = write(out_fd, kReset, sizeof kReset - 1);
  }
}

void take_default_action(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// The terminal must not be left raw with the cursor hidden by a crashing program; then the
// signal's own action (a core dump) goes ahead.
void on_crash(int signal_number) {
  hand_terminal_back();
  take_default_action(signal_number);
}

// Stopped (kill -TSTP, or a job-control shell), the program leaves the terminal as it found
// it for the shell; the stop itself comes as the handler returns. Whenever the program runs
// on (continued, or never stopped: the kernel drops the stop for a group that no shell
// waits for), it takes the terminal again as ordinary code.
void on_stop(int signal_number) {
  hand_terminal_back();
  g_handed_back = 1;
  take_default_action(signal_number);
}

void install_stop_handler() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

class FdTerminal final : public Terminal {
 public:
  FdTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

  void start() override;
  void restore() override;
  bool write_all(std::string_view bytes) override;
  long write_some(std::string_view bytes) override;
  int output_descriptor() override { return started_ ? waitless_out_fd_ : -1; }
  bool take_continued() override;
  std::size_t read_available(uint8_t* buffer, std::size_t capacity) override;
  int input_descriptor() override { return watching_ ? in_fd_ : -1; }
  bool signals_input(int signal_number) override;
  int poll(pollfd* fds, nfds_t count, int timeout_ms) override;
  TerminalSize size() override;
  bool utf8() override;
  uint8_t erase_character() override;
  void note_alternate_screen(bool on) override { g_alternate_screen = on ? 1 : 0; }

 private:
  int in_fd_;
  int out_fd_;
  // The terminal opened once more for writes that never wait (a description of its own, so
  // that O_NONBLOCK does not reach the shell that shares out_fd); out_fd where that fails.
  int waitless_out_fd_ = -1;
  // The keyboard opened once more to announce its input by a signal (a description of its
  // own, closed with the program, so that the shell's never sends one); -1 before it is
  // asked for or where it cannot be.
  int announcing_fd_ = -1;
  bool announcing_tried_ = false;
  bool started_ = false;
  bool modes_saved_ = false;
  termios saved_modes_{};
  termios raw_modes_{};
  // Whether SIGTSTP is the terminal's to handle: only a terminal in raw mode has anything
  // to give back at a stop.
  bool stop_handled_ = false;
  bool raw_ = false;
  bool watching_ = true;  // input has not ended
  bool size_known_ = false;
  // Until the terminal tells, it is taken to be just the size of the screen.
  TerminalSize size_{kScreenRows, kScreenColumns};
  int utf8_ = -1;  // -1: not asked yet
  // Last, apart from what a frame reads: the handlers' saved actions take 5 KiB.
  SignalHandlers stop_handlers_;
  SignalHandlers crash_handlers_;
};

void FdTerminal::start() {
  if (started_) return;
  // The handlers come first: a signal that arrived once the modes were raw but before its
  // handler would end the program with the terminal left raw.
  start_signal_handling();
  for (int signal_number : kCrashSignals) crash_handlers_.install(signal_number, on_crash, 0);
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
    raw_modes_ = raw;
    g_saved_modes = saved_modes_;
    g_crash_in_fd = in_fd_;
  }
  waitless_out_fd_ = -1;
  if (out_fd_ >= 0 && isatty(out_fd_)) {
    waitless_out_fd_ = open_again(out_fd_, O_WRONLY);
  }
  if (waitless_out_fd_ < 0) waitless_out_fd_ = out_fd_;
  // A handler must never wait for a terminal that does not read.
  g_crash_out_fd = waitless_out_fd_;

  stop_handled_ = raw_ && stop_handlers_.install(SIGTSTP, on_stop, SA_RESTART);
  g_handed_back = 0;
  started_ = true;
}

void FdTerminal::restore() {
  if (!started_) return;
  // The modes go back before the handlers do, for the same reason they were taken after.
  // Drain, not flush: what the user typed ahead is theirs to keep.
  if (modes_saved_) tcsetattr(in_fd_, TCSADRAIN, &saved_modes_);
  g_crash_in_fd = -1;
  g_crash_out_fd = -1;
  crash_handlers_.restore();
  stop_handlers_.restore();
  stop_handled_ = false;
  stop_signal_handling();
  if (waitless_out_fd_ != out_fd_ && waitless_out_fd_ >= 0) close(waitless_out_fd_);
  waitless_out_fd_ = -1;
  if (announcing_fd_ >= 0) close(announcing_fd_);
  announcing_fd_ = -1;
  announcing_tried_ = false;
  raw_ = false;
  started_ = false;
}

long FdTerminal::write_some(std::string_view bytes) {
  const int fd = started_ ? waitless_out_fd_ : out_fd_;
  if (fd < 0) return static_cast<long>(bytes.size());  // no terminal: frames go nowhere
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return -1;
    }
  }
  return static_cast<long>(done);
}

bool FdTerminal::take_continued() {
  const bool continued = take_continue();
  if (!continued && g_handed_back == 0) return false;
  g_handed_back = 0;
  if (raw_) tcsetattr(in_fd_, TCSADRAIN, &raw_modes_);
  // The next stop hands the terminal back again.
  if (stop_handled_) install_stop_handler();
  return true;
}

bool FdTerminal::write_all(std::string_view bytes) {
  if (out_fd_ < 0) return true;  // no terminal: frames go nowhere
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
      if (poll(&out, 1, -1) >= 0 || (errno == EINTR && recorded_termination_signal() == 0)) {
        continue;
      }
    }
    return false;
  }
  return true;
}

bool FdTerminal::signals_input(int signal_number) {
  if (!announcing_tried_ && started_ && raw_) {
    announcing_tried_ = true;
    const int fd = open_again(in_fd_, O_RDONLY);
    // The signal is chosen before the announcing starts, and the owner set after: a
    // terminal's starts out announcing to its whole foreground group.
    if (fd >= 0 && fcntl(fd, F_SETSIG, signal_number) == 0 &&
        fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) == 0 && fcntl(fd, F_SETOWN, getpid()) == 0) {
      announcing_fd_ = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  return announcing_fd_ >= 0;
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
  }
  return ready;
}

TerminalSize FdTerminal::size() {
  const bool resized = take_resize();
  if (size_known_ && started_ && !resized) return size_;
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

// The character set the user's locale names for LC_CTYPE, as the environment gives it:
// LC_ALL, else LC_CTYPE, else LANG (a locale name is language_TERRITORY.CODESET@modifier).
// Read from the names rather than by loading the locale, whose tables would stay mapped in
// every monitor for the rest of its run.
bool locale_names_utf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset;
  for (const char* c = dot + 1; *c != '\0' && *c != '@'; ++c) {
    if (*c != '-' && *c != '_')
      codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return codeset == "utf8";
}

bool FdTerminal::utf8() {
  if (utf8_ < 0) utf8_ = locale_names_utf8() ? 1 : 0;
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
  static NeverDestroyed<FdTerminal> terminal(STDIN_FILENO, STDOUT_FILENO);
  return terminal.get();
}

std::unique_ptr<Terminal> make_terminal(int in_fd, int out_fd) {
  return std::make_unique<FdTerminal>(in_fd, out_fd);
}

}  // namespace quern
