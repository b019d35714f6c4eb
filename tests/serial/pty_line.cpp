/*
 * Implements the master side of a test line and the environment variable that leads a port to its
 * slave.
 */
#include "pty_line.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quern::test {

PtyLine::PtyLine() {
  if (!pair_.ok()) throw std::runtime_error(pair_.error());
}

void PtyLine::send(const std::vector<uint8_t>& bytes, bool wait_for_slave) {
  // Unread bytes from earlier sends count too: with 2 waiting and 3 sent, the wait ends at 5.
  const int before = kernel_waiting();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!pair_.write_all(text, 5000))
    throw std::runtime_error("pseudo-terminal master refuses bytes");
  if (!wait_for_slave) return;
  // The kernel hands master output to the slave side later.
  const int expected = before + static_cast<int>(bytes.size());
  // Gives up without an error after 1000 sleeps of 1 ms, so a test that reads too early fails on
  // its own expectations.
  for (int tries = 0; tries < 1000 && kernel_waiting() < expected; ++tries) usleep(1000);
}

PortDeviceVariable::PortDeviceVariable(int port, const std::string& path)
    : name_("QUERN_COM" + std::to_string(port)) {
  // Replaces an existing value; the destructor unsets the variable and does not bring that value
  // back.
  setenv(name_.c_str(), path.c_str(), 1);
}

PortDeviceVariable::~PortDeviceVariable() { unsetenv(name_.c_str()); }

}  // namespace quern::test
