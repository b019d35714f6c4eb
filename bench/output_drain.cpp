/*
 * Reads a descriptor empty on a background thread, counting the bytes, and makes numbered text to
 * feed a line.
 */
#include "output_drain.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace quern {

OutputDrain::OutputDrain(int fd) {
  thread_ = std::thread([this, fd] {
    char buffer[65536];
    while (!stop_.load()) {
      pollfd in{fd, POLLIN, 0};
      // The timeout lets the thread see stop_ within about 20 ms when no output comes.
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
  text.reserve(size + 61);
  for (unsigned number = 0; text.size() < size; ++number) {
    char head[16];
    std::snprintf(head, sizeof head, "%08u ", number);
    text += head;
    // Every line is 9 + 51 + 1 = 61 bytes, and its letters start one further along than the last
    // line's.
    for (std::size_t i = 0; i < 51; ++i) text += kAlphabet[(number + i) % kLetters];
    text += '\n';
  }
  text.resize(size);
  return text;
}

}  // namespace quern
