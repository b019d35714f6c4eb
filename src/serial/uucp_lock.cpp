#include "serial/uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/decimal_text.h"
#include "base/real_path.h"

namespace quern {

namespace {

// Removing a stale lock and taking it may lose to another program doing the same.
constexpr int kAttempts = 3;

// What stands under a lock file's name.
struct LockReading {
  enum class State { kAbsent, kHeld, kStale, kNoLockFile };
  State state = State::kAbsent;
  pid_t pid = 0;     // the holder named by the file, 0 when it names none
  std::string what;  // kNoLockFile: what is there instead ("a FIFO", "a symbolic link")
};

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// The pid in a lock's text: ASCII digits (after blanks, as "%10d" pads them), or a binary int
// as some old programs write it; 0 when it holds neither, or a pid no process can have.
pid_t pid_in(const char* text, ssize_t length) {
  char* end = nullptr;
  errno = 0;
  const long ascii = std::strtol(text, &end, 10);
  if (end != text && errno == 0 && (*end == '\n' || *end == '\0')) {
    return ascii > 0 && ascii <= INT_MAX ? static_cast<pid_t>(ascii) : 0;
  }
  if (length == sizeof(int)) {
    int binary = 0;
    std::memcpy(&binary, text, sizeof binary);
    if (binary > 0) return binary;
  }
  return 0;
}

// A zombie has ended and only waits for its parent: its lock is stale although kill() still
// finds the pid. /proc/<pid>/stat is "pid (name) state ...", and the name may hold ")".
bool is_zombie(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  const char* name_end = std::strrchr(text, ')');
  return name_end != nullptr && name_end[1] == ' ' && (name_end[2] == 'Z' || name_end[2] == 'X');
}

bool alive(pid_t pid) { return (kill(pid, 0) == 0 || errno == EPERM) && !is_zombie(pid); }

// Reads the lock file at path without following a link and without waiting. now is the
// time to tell a file's age by, as the kernel stamps files.
LockReading read_lock(const std::string& path, time_t now) {
  LockReading reading;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return reading;
    const int error = errno;
    struct stat status {};
    reading.state = LockReading::State::kNoLockFile;
    reading.what = lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)
                       ? kind_of(status.st_mode)
                       : std::string("a file that cannot be read (") + std::strerror(error) + ")";
    return reading;
  }
  struct stat status {};
  char text[32] = {};
  ssize_t got = -1;
  if (fstat(fd, &status) != 0) {
    reading.what = std::string("a file that cannot be read (") + std::strerror(errno) + ")";
  } else if (!S_ISREG(status.st_mode)) {
    reading.what = kind_of(status.st_mode);
  } else {
    got = read(fd, text, sizeof text - 1);
  }
  close(fd);
  if (!reading.what.empty()) {
    reading.state = LockReading::State::kNoLockFile;
    return reading;
  }
  reading.pid = got > 0 ? pid_in(text, got) : 0;
  if (reading.pid == 0) {
    const bool unwritten = now - status.st_mtime < kUnwrittenLockSeconds;
    reading.state = unwritten ? LockReading::State::kHeld : LockReading::State::kStale;
  } else {
    const bool held = reading.pid == getpid() || alive(reading.pid);
    reading.state = held ? LockReading::State::kHeld : LockReading::State::kStale;
  }
  return reading;
}

// What keeps the device from this program, for a refusal: a live holder, or what stands in
// the lock's place.
std::string held_by(const LockReading& reading, const std::string& path) {
  if (reading.state == LockReading::State::kNoLockFile) {
    return path + " is " + reading.what + ", not a lock file; it must go before the device can " +
           "be used";
  }
  if (reading.pid == 0) return "in use by another program (lock file " + path + ", no pid yet)";
  return "in use by another program (" + describe_process(reading.pid) + "; lock file " + path +
         ")";
}

// The lock, written whole under a name of this process's own, so that no other program can
// ever find it half written and take it for stale. Gives the file's time of change (the
// kernel's clock, which a faked clock of the program's does not move), or 0 with error set.
time_t write_candidate(const std::string& path, int& error) {
  unlink(path.c_str());  // a leftover of an earlier process with the same pid
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = errno;
    return 0;
  }
  // Readable by every program that checks the lock, whatever the umask.
  fchmod(fd, 0644);
  // The pid right-aligned in ten columns, and a line break: by hand, as the capture's markers
  // are, so that a run reaches none of the C library's formatting code.
  char digits[20];
  const std::size_t count = write_decimal(static_cast<uint64_t>(getpid()), digits);
  std::string text(count < 10 ? 10 - count : 0, ' ');
  text.append(digits, count) += '\n';
  struct stat status {};
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       fstat(fd, &status) == 0;
  error = errno;
  if (close(fd) != 0 || !written) {
    unlink(path.c_str());
    return 0;
  }
  return status.st_mtime;
}

// No right to make files in the lock directory: the lock is passed over, as where there is
// no lock directory at all.
bool no_right_to_lock(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Why the temporary file could not be made, naming it: what stands in its place, or the
// system's reason.
std::string candidate_failure(const std::string& path, int error) {
  struct stat status {};
  if (error == EEXIST && lstat(path.c_str(), &status) == 0) {
    return "no UUCP lock taken: " + path + " is " + kind_of(status.st_mode);
  }
  return "no UUCP lock taken: " + path + ": " + std::strerror(error);
}

// The name the device was given by, where it is not its own: the last component of the path.
std::string given_lock_name(const std::string& device_path, const std::string& own) {
  const size_t slash = device_path.rfind('/');
  const std::string last = slash == std::string::npos ? device_path : device_path.substr(slash + 1);
  return last.empty() || last == "." || last == ".." || last == own ? std::string() : last;
}

const std::string* first_directory(const std::vector<std::string>& directories) {
  for (const std::string& candidate : directories) {
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return &candidate;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> default_lock_directories() { return {"/var/lock", "/run/lock"}; }

std::string uucp_lock_name(const std::string& device_path) {
  std::string name = real_path(device_path);
  if (name.empty()) name = device_path;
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

bool take_uucp_lock(const std::string& device_path, UucpLock& lock, std::string& refusal,
                    std::string& notice, const std::vector<std::string>& directories) {
  lock = {};
  const std::string* directory = first_directory(directories);
  if (directory == nullptr) return true;
  const std::string own_name = uucp_lock_name(device_path);
  const std::string path = *directory + "/LCK.." + own_name;
  const std::string candidate = *directory + "/LTMP." + std::to_string(getpid());
  int error = 0;
  const time_t written = write_candidate(candidate, error);
  const time_t now = written != 0 ? written : std::time(nullptr);

  // A lock another program took under the name it was given the device by.
  if (const std::string given = given_lock_name(device_path, own_name); !given.empty()) {
    const std::string given_path = *directory + "/LCK.." + given;
    const LockReading reading = read_lock(given_path, now);
    if (reading.state == LockReading::State::kNoLockFile ||
        (reading.state == LockReading::State::kHeld && reading.pid != getpid())) {
      if (written != 0) unlink(candidate.c_str());
      refusal = held_by(reading, given_path);
      return false;
    }
  }
  if (written == 0) {
    if (!no_right_to_lock(error)) notice = candidate_failure(candidate, error);
    return true;
  }

  LockReading reading;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (link(candidate.c_str(), path.c_str()) == 0) {
      unlink(candidate.c_str());
      lock.path = path;
      return true;
    }
    if (errno != EEXIST) {
      // The directory takes no links, and no lock can be made there.
      unlink(candidate.c_str());
      return true;
    }
    reading = read_lock(path, now);
    if (reading.state == LockReading::State::kHeld && reading.pid == getpid()) {
      // Another port of this program has the device; the device's own lock refuses this one.
      unlink(candidate.c_str());
      return true;
    }
    if (reading.state == LockReading::State::kHeld ||
        reading.state == LockReading::State::kNoLockFile) {
      break;
    }
    if (reading.state == LockReading::State::kStale) unlink(path.c_str());
  }
  unlink(candidate.c_str());
  refusal = held_by(reading, path);
  return false;
}

std::string uucp_lock_holder(const std::string& name, const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    const std::string path = directory + "/LCK.." + name;
    const LockReading reading = read_lock(path, std::time(nullptr));
    if (reading.state == LockReading::State::kNoLockFile) {
      return path + " is " + reading.what + ", not a lock file";
    }
    if (reading.state != LockReading::State::kHeld) continue;
    return (reading.pid > 0 ? describe_process(reading.pid) : "no pid yet") + " (lock file)";
  }
  return {};
}

void release_uucp_lock(UucpLock& lock) {
  if (lock.path.empty()) return;
  if (read_lock(lock.path, std::time(nullptr)).pid == getpid()) unlink(lock.path.c_str());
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
