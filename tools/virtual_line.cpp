#include "virtual_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pty_pair.h"

namespace quern {

namespace {

std::string failure(const std::string& what, int code) { return what + ": " + std::strerror(code); }

}  // namespace

VirtualLine::~VirtualLine() { release(); }

int VirtualLine::open(const std::string& link, std::string& error) {
  struct stat info {};
  if (lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    error = link + " exists and is not a symbolic link";
    return EEXIST;
  }

  // A pty keeps its slave's modes while the master lives, so setting them through a short
  // open lasts for every later reader. Closing it again leaves the master in the hung-up
  // state that tells "no reader" apart from a fresh, never opened slave.
  PtyPair pair(PtyPair::Setup{.raw = true, .keep_slave = false});
  if (!pair.ok()) {
    error = pair.error();
    return pair.errno_code();
  }
  const std::string slave_path = pair.slave_path();
  const int master = pair.release_master();

  // Packet mode lets the master see the reader flushing its input at open.
  int on = 1;
  ioctl(master, TIOCPKT, &on);

  const std::string temporary = link + ".quern-line-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(slave_path.c_str(), temporary.c_str()) != 0 ||
      rename(temporary.c_str(), link.c_str()) != 0) {
    const int code = errno;
    unlink(temporary.c_str());
    ::close(master);
    error = failure("linking " + link + " to " + slave_path, code);
    return code;
  }

  release();
  master_ = master;
  link_ = link;
  slave_path_ = slave_path;
  return 0;
}

void VirtualLine::hang_up() {
  if (master_ < 0) return;
  held_slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ::close(master_);
  master_ = -1;
}

void VirtualLine::release() {
  if (master_ >= 0) ::close(master_);
  if (held_slave_ >= 0) ::close(held_slave_);
  master_ = -1;
  held_slave_ = -1;
}

void VirtualLine::close_and_unlink() {
  release();
  if (link_.empty()) return;
  char target[4096];
  const ssize_t length = readlink(link_.c_str(), target, sizeof target);
  if (length > 0 && std::string(target, static_cast<size_t>(length)) == slave_path_) {
    unlink(link_.c_str());
  }
  link_.clear();
}

bool VirtualLine::reader_present() const {
  if (master_ < 0) return false;
  pollfd probe{master_, POLLIN, 0};
  return poll(&probe, 1, 0) >= 0 && (probe.revents & POLLHUP) == 0;
}

bool VirtualLine::take_flush_notice() {
  bool flushed = false;
  unsigned char packet[4096];
  for (;;) {
    const ssize_t got = read(master_, packet, sizeof packet);
    if (got <= 0) break;
    if (packet[0] != TIOCPKT_DATA && (packet[0] & TIOCPKT_FLUSHREAD) != 0) flushed = true;
  }
  return flushed;
}

int VirtualLine::queued_for_reader() const {
  const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) return -1;
  int queued = -1;
  if (ioctl(slave, FIONREAD, &queued) != 0) queued = -1;
  ::close(slave);
  return queued;
}

}  // namespace quern
