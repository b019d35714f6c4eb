#include "pty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quern::test {

PtyLine::PtyLine() {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slave_path_ = ptsname(master_fd_);
  slave_fd_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_fd_ < 0) throw std::runtime_error("pseudo-terminal slave does not open");
}

PtyLine::~PtyLine() {
  close_master();
  if (slave_fd_ >= 0) close(slave_fd_);
}

void PtyLine::send(const std::vector<uint8_t>& bytes) {
  const int before = kernel_waiting();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(master_fd_, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) throw std::runtime_error("pseudo-terminal master refuses bytes");
    done += static_cast<std::size_t>(wrote);
  }
  // The kernel hands master output to the slave side later; wait until all of it is there,
  // so that a test sees its bytes on the first read.
  const int expected = before + static_cast<int>(bytes.size());
  for (int tries = 0; tries < 1000 && kernel_waiting() < expected; ++tries) usleep(1000);
}

void PtyLine::close_master() {
  if (master_fd_ >= 0) close(master_fd_);
  master_fd_ = -1;
}

termios PtyLine::slave_termios() const {
  termios settings{};
  tcgetattr(slave_fd_, &settings);
  return settings;
}

int PtyLine::kernel_waiting() const {
  int count = -1;
  ioctl(slave_fd_, FIONREAD, &count);
  return count;
}

PortDeviceVariable::PortDeviceVariable(int port, const std::string& path)
    : name_("QUERN_COM" + std::to_string(port)) {
  setenv(name_.c_str(), path.c_str(), 1);
}

PortDeviceVariable::~PortDeviceVariable() { unsetenv(name_.c_str()); }

}  // namespace quern::test
