#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The UUCP lock file that serial programs (minicom, cu, picocom and others) agree on: a file
// LCK..<device> in the lock directory holding the owner's pid as ten ASCII characters and
// a line feed. A lock whose process has gone is stale and is removed.
//
// The lock directory is writable by everyone, so what is found there is read with care: it
// is opened without following a link and without waiting (a FIFO planted under a lock's name
// would hold an open for good), only a regular file is read, and only its first bytes.
namespace quern {

struct UucpLock {
  std::string path;  // the lock file this program made; empty when it holds none
};

// Where the locks live, the first that exists being used.
std::vector<std::string> default_lock_directories();

// The lock file's name for a device: the device path with its links resolved, relative to
// /dev and with '/' as '_' (/dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3 LCK..pts_3).
std::string uucp_lock_name(const std::string& device_path);

// How long a lock file that names no live pid (empty, garbage, 0 or a negative number) counts
// as held after its last change: its program may still be writing it. Older, it is stale.
inline constexpr int kUnwrittenLockSeconds = 5;

// Takes the lock for the device, under the device's own name. A live lock under the name the
// device path was given by (its last component: minicom on a link ./pA locks LCK..pA) is
// honoured as well. False when a live process holds either, or when the lock's name is
// taken by something that is no lock file (a FIFO, a directory, a link): refusal then says
// what, naming the file, for example "in use by another program (minicom, pid 1234; lock
// file /var/lock/LCK..pA)". True when it was taken, and also when no lock can be made (no lock
// directory, no right to write there, no links in it): the lock is a courtesy among programs,
// and flock and exclusive mode still guard the device. A lock that could not be made for
// another reason (its temporary file's name is taken by a directory) leaves notice saying so.
bool take_uucp_lock(const std::string& device_path, UucpLock& lock, std::string& refusal,
                    std::string& notice,
                    const std::vector<std::string>& directories = default_lock_directories());

// Who holds the lock of the device whose lock name (uucp_lock_name) is name, for a listing:
// "minicom, pid 1234 (lock file)", or what stands in the lock's place; empty when no live
// process does.
std::string uucp_lock_holder(const std::string& name, const std::vector<std::string>& directories =
                                                          default_lock_directories());

// Removes the lock file, if this program still owns it.
void release_uucp_lock(UucpLock& lock);

// The name of the running program with that pid (from /proc), or empty.
std::string program_name(pid_t pid);
// The process for a message: "minicom, pid 1234", or "pid 1234" when its name is unknown.
std::string describe_process(pid_t pid);

}  // namespace quern
