#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quern {

// A pseudo-terminal pair standing in for a serial line or a terminal: a program opens the
// slave by its path as it would a device, and whoever holds the master is the far end. The
// tests, the benchmarks and the line tool all make theirs here.
class PtyPair {
 public:
  struct Setup {
    // The slave's modes made raw (with CLOCAL | CREAD), as a device line's would be; else
    // they are the system's defaults, as a fresh device's.
    bool raw = true;
    // The slave stays open here, so that a program closing its own never hangs the master
    // up; else it is closed at once (its modes stay while the master lives).
    bool keep_slave = true;
  };

  PtyPair() : PtyPair(Setup{}) {}
  explicit PtyPair(Setup setup);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // False when the pair could not be made; error() then says what failed, errno_code() why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int errno_code() const { return errno_code_; }

  // Non-blocking; -1 once closed.
  int master() const { return master_; }
  // Non-blocking; -1 unless kept.
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

  // What the master takes now without waiting.
  std::size_t write_available(std::string_view bytes);
  // All of the bytes, waiting for room as the reader takes them, at most timeout_ms for each
  // wait (-1: as long as it takes).
  bool write_all(std::string_view bytes, int timeout_ms = -1);
  // The slave's reader sees a hang-up.
  void close_master();
  // Gives the master up to the caller, who closes it.
  int release_master();

  // Removes the lock file that serial programs keep for the slave (LCK..pts_N in /run/lock).
  // A program killed on the line leaves its lock behind, with a pid the system may give to
  // another process later; once the pair is gone the lock names no device, and a later pair
  // given the same number must not meet it. The pair does this itself when it is destroyed
  // with its master; whoever took the master over calls it when done.
  static void remove_lock_file(const std::string& slave_path);

  // The slave's modes, read through the master where the slave is not kept (a pty's two
  // sides share them).
  termios modes() const;
  // Bytes at the slave that no one has read yet; -1 unless the slave is kept.
  int waiting_at_slave() const;

 private:
  bool open_pair(bool raw);
  // Records what failed and why, closes what was opened; gives false.
  bool fail(const std::string& what);

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string error_;
  int errno_code_ = 0;
};

}  // namespace quern
