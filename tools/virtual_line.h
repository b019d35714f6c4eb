#pragma once

#include <string>

namespace quern {

// One pseudo-terminal pair standing in for a serial line, its slave side reachable through a
// symbolic link. The tool holds only the master, so that a reader opening and closing the
// slave is visible as the master's hang-up state.
class VirtualLine {
 public:
  VirtualLine() = default;
  VirtualLine(const VirtualLine&) = delete;
  VirtualLine& operator=(const VirtualLine&) = delete;
  ~VirtualLine();

  // Opens a new pair (closing any current one) and points the link at its slave, replacing
  // the link atomically. Gives 0 or an errno value, with what failed in error.
  int open(const std::string& link, std::string& error);
  // Closes the master: the reader sees a hang-up. The link stays, and so does the pty's
  // number, held by a descriptor of the slave until the line is opened again: a pty that
  // another program makes meanwhile never takes the lost line's name, which its reader goes
  // on trying.
  void hang_up();
  // Closes the line for good and removes the link, if it still points at this line's slave.
  void close_and_unlink();

  bool is_open() const { return master_ >= 0; }
  int master_fd() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

  // Whether some program has the slave open.
  bool reader_present() const;
  // Reads what the master holds; true when it reported that the reader flushed its input.
  bool take_flush_notice();
  // Bytes written but not yet read by the reader, or -1 when that cannot be told.
  int queued_for_reader() const;

 private:
  void release();

  int master_ = -1;
  int held_slave_ = -1;  // while hung up
  std::string link_;
  std::string slave_path_;
};

}  // namespace quern
