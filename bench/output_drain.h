#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace quern {

// Reads a master and throws the output away, as a terminal nobody looks at would.
class OutputDrain {
 public:
  explicit OutputDrain(int fd);
  ~OutputDrain();
  OutputDrain(const OutputDrain&) = delete;
  OutputDrain& operator=(const OutputDrain&) = delete;

  std::size_t bytes() const { return bytes_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::thread thread_;
};

// Printable lines of 60 characters and a line feed, as a device logging readings sends.
std::string line_text(std::size_t size);

}  // namespace quern
