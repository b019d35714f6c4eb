#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The UUCP lock file that serial programs (minicom, cu, picocom and others) agree on: a file
// LCK..<device> in the lock directory holding the owner's pid as ten ASCII characters and
// a line feed. A lock whose process has gone is stale and is removed.
namespace quern {

struct UucpLock {
  std::string path;  // the lock file this program made; empty when it holds none
};

// Where the locks live, the first that exists being used.
std::vector<std::string> default_lock_directories();

// The lock file's name for a device: the device path with its links resolved, relative to
// /dev and with '/' as '_' (/dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3 LCK..pts_3).
std::string uucp_lock_name(const std::string& device_path);

// Takes the lock for the device. False when a live process holds it; holder then says who,
// for example "minicom, pid 1234". True when it was taken, and also when no lock can be made
// (no lock directory, no right to write there): the lock is a courtesy among programs, and
// flock and exclusive mode still guard the device.
bool take_uucp_lock(const std::string& device_path, UucpLock& lock, std::string& holder,
                    const std::vector<std::string>& directories = default_lock_directories());

// Who holds the lock of the device whose lock name (uucp_lock_name) is name, for example
// "minicom, pid 1234"; empty when no live process does.
std::string uucp_lock_holder(const std::string& name, const std::vector<std::string>& directories =
                                                          default_lock_directories());

// Removes the lock file, if this program still owns it.
void release_uucp_lock(UucpLock& lock);

// The name of the running program with that pid (from /proc), or empty.
std::string program_name(pid_t pid);
// The process for a message: "minicom, pid 1234", or "pid 1234" when its name is unknown.
std::string describe_process(pid_t pid);

}  // namespace quern
