#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/signals.h"
#include "ui/screen_geometry.h"

namespace quern {

// The console's one contact with the user's terminal: bytes in, frames out.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Raw input (no echo, no line editing, no signal or flow-control keys), output processing
  // left on, and the signals handled (base/signals.h). restore() puts back exactly the
  // modes and the signal handling that start() found.
  virtual void start() = 0;
  virtual void restore() = 0;
  // Writes all of the bytes, finishing partial writes and retrying on EINTR.
  virtual bool write_all(std::string_view bytes) = 0;
  // Writes as many of the bytes as the terminal takes now, without waiting for it: gives
  // how many, or -1 when writing failed. A terminal that lags (a stalled connection, output
  // paused, a pty nobody reads) must never hold the program up.
  virtual long write_some(std::string_view bytes) {
    return write_all(bytes) ? static_cast<long>(bytes.size()) : -1;
  }
  // What to watch (POLLOUT) for room to write the rest; -1 when there is nothing to watch.
  virtual int output_descriptor() { return -1; }
  // Whether the program was continued after a stop (SIGCONT) since the last call. The
  // terminal has then taken its raw modes again; what it shows is anybody's guess (the
  // shell wrote to it meanwhile), so the caller draws everything again.
  virtual bool take_continued() { return false; }
  // Never blocks: the keyboard bytes available now, at most capacity of them.
  virtual std::size_t read_available(uint8_t* buffer, std::size_t capacity) = 0;
  // What the terminal is waited on by: the keyboard, -1 once its input has ended. The
  // console registers it with the program's waiter.
  virtual int input_descriptor() = 0;
  // Whether the keyboard's input is announced by signal_number to this process as it comes
  // (arranged at the first call), so that a sleep other than the waiter's poll ends for a key.
  virtual bool signals_input(int /*signal_number*/) { return false; }
  // The waiter's one poll, as poll(2), over descriptors that include the keyboard: the
  // terminal notes what concerns it (input that has ended).
  virtual int poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;
  virtual TerminalSize size() = 0;
  // Whether output may use UTF-8 glyphs.
  virtual bool utf8() = 0;
  // The byte the terminal sends for its erase key (termios VERASE), or 0 when it names none.
  virtual uint8_t erase_character() { return 0; }
  // Whether the frames go to the terminal's alternate screen, which a crash or a stop must
  // leave, so that the shell finds its own screen.
  virtual void note_alternate_screen(bool) {}
};

// The terminal the program was started in: standard input and standard output.
Terminal& system_terminal();
// The same over other descriptors: keys from in_fd, frames to out_fd. With -1 for both it is
// no terminal at all: no keys, frames dropped, only the signal handling.
std::unique_ptr<Terminal> make_terminal(int in_fd, int out_fd);

}  // namespace quern
