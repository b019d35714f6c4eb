/*
 * Opens a pseudo-terminal pair, feeds its master and discards what comes back. Both ends are
 * non-blocking, so write_all repeats write_available and polls for room in between. OutputDrain
 * reads on a thread of its own and shares the stop flag and the byte count with its owner as
 * atomics.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quern {

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // An early return leaves slave_ at -1, so ok() is false and the destructor closes only what was
  // opened.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return;
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) return;
  termios modes{};
  tcgetattr(slave_, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave_, TCSANOW, &modes);
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

std::size_t PtyPair::write_available(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

bool PtyPair::write_all(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    done += write_available(bytes.substr(done));
    if (done == bytes.size()) break;
    pollfd out{master_, POLLOUT, 0};
    if (poll(&out, 1, 10000) <= 0 && errno != EINTR) return false;
  }
  return true;
}

OutputDrain::OutputDrain(int fd) {
  thread_ = std::thread([this, fd] {
    char buffer[65536];
    while (!stop_.load()) {
      pollfd in{fd, POLLIN, 0};
      // The 20 ms limit lets the thread notice stop_ on a silent line; without it the destructor's
      // join could wait forever.
      if (poll(&in, 1, 20) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) bytes_ += static_cast<std::size_t>(n);
    }
  });
}

OutputDrain::~OutputDrain() {
  stop_ = true;
  thread_.join();
}

std::string line_text(std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-*/=<>()[]{}";
  constexpr std::size_t kLetters = sizeof kAlphabet - 1;
  std::string text;
  // The last line may overshoot size by up to 60 bytes before the cut below.
  text.reserve(size + 61);
  for (unsigned number = 0; text.size() < size; ++number) {
    char head[16];
    std::snprintf(head, sizeof head, "%08u ", number);
    text += head;
    // Nine characters of head and these 51 make 60; the start moves one letter a line.
    for (std::size_t i = 0; i < 51; ++i) text += kAlphabet[(number + i) % kLetters];
    text += '\n';
  }
  text.resize(size);
  return text;
}

}  // namespace quern
