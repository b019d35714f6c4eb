/*
 * Makes a pseudo-terminal pair, moves bytes into its master and closes what it still owns at the
 * end. Opening stops at the first failure, which closes both ends again, so an object that is not
 * ok holds no descriptor. Both ends are non-blocking; write_all() gets its waiting from poll()
 * between calls of write_available().
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quern {

PtyPair::PtyPair(Setup setup) {
  if (!open_pair(setup.raw)) return;
  if (!setup.keep_slave) {
    close(slave_);
    slave_ = -1;
  }
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  // The lock goes while the master still holds the pty's number; once that is closed, a new pair
  // could get the number and lose its own lock here.
  if (master_ >= 0) remove_lock_file(slave_path_);
  close_master();
}

void PtyPair::remove_lock_file(const std::string& slave_path) {
  if (!slave_path.starts_with("/dev/")) return;
  // For example /dev/pts/3 becomes pts_3, and the file removed is /run/lock/LCK..pts_3.
  std::string name = slave_path.substr(5);
  std::replace(name.begin(), name.end(), '/', '_');
  unlink(("/run/lock/LCK.." + name).c_str());
}

bool PtyPair::open_pair(bool raw) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return fail("posix_openpt");
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    return fail("unlocking the pseudo-terminal");
  }
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  if (slave_ < 0 || tcgetattr(slave_, &settings) != 0) return fail("opening " + slave_path_);
  if (!raw) return true;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  return tcsetattr(slave_, TCSANOW, &settings) == 0 || fail("setting " + slave_path_ + " raw");
}

bool PtyPair::fail(const std::string& what) {
  // Copied first, because the close() calls below may change errno.
  errno_code_ = errno;
  error_ = what + ": " + std::strerror(errno_code_);
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
  close_master();
  return false;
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

bool PtyPair::write_all(std::string_view bytes, int timeout_ms) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    done += write_available(bytes.substr(done));
    if (done == bytes.size()) break;
    // This is the errno of the write that stopped write_available(), so no other call may come
    // between. A full buffer is waited out; other errors end the attempt, with part of the bytes
    // possibly written.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd out{master_, POLLOUT, 0};
    // Only a timeout gives up; an interrupted poll() returns -1 and leads to another try.
    if (poll(&out, 1, timeout_ms) == 0) return false;
  }
  return true;
}

void PtyPair::close_master() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

int PtyPair::release_master() {
  const int master = master_;
  // From here the destructor neither closes the master nor removes the lock file.
  master_ = -1;
  return master;
}

termios PtyPair::modes() const {
  termios settings{};
  tcgetattr(slave_ >= 0 ? slave_ : master_, &settings);
  return settings;
}

int PtyPair::waiting_at_slave() const {
  int count = -1;
  if (slave_ >= 0) ioctl(slave_, FIONREAD, &count);
  return count;
}

}  // namespace quern
