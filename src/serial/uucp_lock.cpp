#include "serial/uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quern {

namespace {

// Removing a stale lock and taking it may lose to another program doing the same.
constexpr int kAttempts = 3;

// The pid in a lock file: ASCII digits, or a binary int as some old programs write it. 0
// when it holds neither; exists is false when there is no such file.
pid_t read_lock_pid(const std::string& path, bool& exists) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  exists = fd >= 0 || errno != ENOENT;
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  char* end = nullptr;
  const long ascii = std::strtol(text, &end, 10);
  if (end != text && (*end == '\n' || *end == '\0') && ascii > 0 && ascii <= INT_MAX) {
    return static_cast<pid_t>(ascii);
  }
  if (got == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, text, sizeof binary);
    if (binary > 0) return binary;
  }
  return 0;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string describe_holder(pid_t pid, const std::string& lock_path) {
  return pid > 0 ? describe_process(pid) : "lock file " + lock_path;
}

// The lock, written whole under a name of this process's own, so that no other program can
// ever find it half written and take it for stale.
bool write_candidate(const std::string& path) {
  unlink(path.c_str());  // a leftover of an earlier process with the same pid
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // Readable by every program that checks the lock, whatever the umask.
  fchmod(fd, 0644);
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  const bool written = write(fd, text, static_cast<size_t>(length)) == length;
  if (close(fd) != 0 || !written) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> default_lock_directories() { return {"/var/lock", "/run/lock"}; }

std::string uucp_lock_name(const std::string& device_path) {
  char resolved[PATH_MAX];
  std::string name = realpath(device_path.c_str(), resolved) != nullptr ? resolved : device_path;
  if (name.starts_with("/dev/")) {
    name.erase(0, 5);
  } else if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

bool take_uucp_lock(const std::string& device_path, UucpLock& lock, std::string& holder,
                    const std::vector<std::string>& directories) {
  lock = {};
  const std::string* directory = nullptr;
  for (const std::string& candidate : directories) {
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      directory = &candidate;
      break;
    }
  }
  if (directory == nullptr) return true;
  const std::string path = *directory + "/LCK.." + uucp_lock_name(device_path);
  const std::string candidate = *directory + "/LTMP." + std::to_string(getpid());
  if (!write_candidate(candidate)) return true;

  pid_t owner = 0;
  bool taken_by_others = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (link(candidate.c_str(), path.c_str()) == 0) {
      unlink(candidate.c_str());
      lock.path = path;
      return true;
    }
    taken_by_others = errno == EEXIST;
    if (!taken_by_others) break;
    bool exists = false;
    owner = read_lock_pid(path, exists);
    if (!exists) continue;
    if (owner == getpid()) {
      // Another port of this program has the device; the device's own lock refuses this one.
      unlink(candidate.c_str());
      return true;
    }
    if (owner <= 0 || alive(owner)) {
      unlink(candidate.c_str());
      holder = describe_holder(owner, path);
      return false;
    }
    unlink(path.c_str());  // stale: its process has gone
  }
  unlink(candidate.c_str());
  if (taken_by_others) holder = describe_holder(owner, path);
  // Otherwise the directory takes no links, and no lock can be made there.
  return !taken_by_others;
}

std::string uucp_lock_holder(const std::string& name, const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    const std::string path = directory + "/LCK.." + name;
    bool exists = false;
    const pid_t owner = read_lock_pid(path, exists);
    if (exists && (owner <= 0 || alive(owner))) return describe_holder(owner, path);
  }
  return {};
}

void release_uucp_lock(UucpLock& lock) {
  if (lock.path.empty()) return;
  bool exists = false;
  if (read_lock_pid(lock.path, exists) == getpid()) unlink(lock.path.c_str());
  lock = {};
}

std::string program_name(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[64] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  std::string name(text, got > 0 ? static_cast<size_t>(got) : 0);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string describe_process(pid_t pid) {
  const std::string name = program_name(pid);
  return (name.empty() ? "" : name + ", ") + "pid " + std::to_string(pid);
}

}  // namespace quern
