#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace quern {

// A pseudo-terminal pair in raw mode, both ends non-blocking. The slave stays open here, so
// that a program closing it never hangs the master up.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

  // What the master takes now without waiting.
  std::size_t write_available(std::string_view bytes);
  // All of the bytes, waiting for room as the reader takes them.
  bool write_all(std::string_view bytes);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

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
