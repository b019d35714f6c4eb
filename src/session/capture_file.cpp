#include "session/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace quern {
namespace {

constexpr uint8_t kEndOfFileMark = 0x1A;

struct CaptureFile {
  int fd = -1;
  std::string name;
  // Room for every buffered byte being a line feed that becomes CR LF.
  uint8_t buffer[2 * kCaptureBufferBytes];
  std::size_t buffer_length = 0;
  std::size_t buffered_count = 0;  // bytes handed in, before expansion
  // Written, but not yet known to be on the storage: lost as well if the next sync fails.
  uint64_t unsynced_bytes = 0;
  CaptureLoss loss;
  bool at_line_start = true;  // what this run handed in so far ends with a line feed
};

CaptureFile capture;
char failure_reason[128] = "";

void note_loss(int error, uint64_t bytes) {
  capture.loss.error = error;
  capture.loss.bytes_not_stored += bytes;
}

// A failed write drops the rest of the buffer rather than holding it back without bound;
// the next flush tries again with what has come since.
void write_buffer() {
  std::size_t done = 0;
  while (done < capture.buffer_length) {
    const ssize_t written =
        ::write(capture.fd, capture.buffer + done, capture.buffer_length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      note_loss(written < 0 ? errno : EIO, capture.buffer_length - done);
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  capture.unsynced_bytes += done;
  capture.buffer_length = 0;
  capture.buffered_count = 0;
}

void sync_file() {
  // Devices and pipes cannot be synced (EINVAL); nothing of theirs is lost by that.
  if (::fdatasync(capture.fd) != 0 && errno != EINVAL && errno != EROFS) {
    note_loss(errno, capture.unsynced_bytes);
  }
  capture.unsynced_bytes = 0;
}

// Why a file of this type cannot take the capture, or nullptr when it can. A terminal (the
// monitored line itself, the user's own terminal) would get the received bytes sent onto it,
// escape sequences and all; a FIFO or socket may block every write for good. /dev/null and
// the other character devices stay allowed: they are how a user watches without storing.
const char* refusal_for(const struct stat& status, bool terminal) {
  if (terminal) return "Is a terminal device";
  if (S_ISFIFO(status.st_mode)) return "Is a FIFO";
  if (S_ISSOCK(status.st_mode)) return "Is a socket";
  return nullptr;
}

// Whether the kernel files the character device under its terminals, which it tells without
// the device being opened (ptys' slaves excepted: they are found once open).
bool is_terminal_node(const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(status.st_rdev),
                minor(status.st_rdev));
  char target[256];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const char* const last = std::strrchr(target, '/');
  return std::strcmp(last != nullptr ? last + 1 : target, "tty") == 0;
}

int refuse(const char* reason) {
  std::snprintf(failure_reason, sizeof failure_reason, "%s", reason);
  return -1;
}

// The named file opened for appending, without its trailing end-of-file mark; -1, with the
// reason in failure_reason, when it cannot take the capture.
int open_appending(const char* name) {
  failure_reason[0] = '\0';
  // Looked at before it is opened: opening a serial device raises its modem lines, which
  // resets many boards, and a socket cannot be opened at all.
  struct stat status {};
  if (::stat(name, &status) == 0) {
    if (const char* refusal = refusal_for(status, is_terminal_node(status)); refusal != nullptr) {
      return refuse(refusal);
    }
  }
  // Checked again once open, for what came in between and for ptys. Non-blocking, so that a
  // FIFO cannot hold the open; no controlling terminal, should it be one.
  int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return refuse(std::strerror(errno));
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return refuse(std::strerror(error));
  }
  if (const char* refusal = refusal_for(status, ::isatty(fd) == 1); refusal != nullptr) {
    ::close(fd);
    return refuse(refusal);
  }
  // Writes wait for the file as ordinary writes do.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (status.st_size > 0) {
    uint8_t last = 0;
    if (::pread(fd, &last, 1, status.st_size - 1) == 1 && last == kEndOfFileMark) {
      // A DOS end-of-file mark would hide everything appended after it from DOS readers.
      if (::ftruncate(fd, status.st_size - 1) != 0) {
        // The mark stays; appending still works.
      }
    }
  }
  return fd;
}

}  // namespace

const char* capture_failure_reason() { return failure_reason; }

int capture_open(const char* name) {
  const int fd = open_appending(name);
  if (fd < 0) return 1;
  capture.fd = fd;
  capture.name = name;
  capture.buffer_length = 0;
  capture.buffered_count = 0;
  capture.unsynced_bytes = 0;
  capture.loss = {};
  capture.at_line_start = true;
  return 0;
}

int capture_reopen() {
  if (capture.fd < 0) return 1;
  // The old file is left as a close would leave it: everything in it, on its storage.
  capture_sync();
  const int fd = open_appending(capture.name.c_str());
  if (fd < 0) return 1;
  ::close(capture.fd);
  capture.fd = fd;
  return 0;
}

void capture_put_bytes(const uint8_t* bytes, std::size_t count) {
  if (count > 0) capture.at_line_start = bytes[count - 1] == '\n';
  uint8_t* const buffer = capture.buffer;
  while (count > 0) {
    const std::size_t piece = std::min(count, kCaptureBufferBytes - capture.buffered_count);
    const uint8_t* from = bytes;
    const uint8_t* const end = bytes + piece;
    std::size_t length = capture.buffer_length;
    // A line at a time: a copy up to each line feed, then CR LF for it.
    while (from != end) {
      const auto* line_feed = static_cast<const uint8_t*>(
          std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      const uint8_t* const stop = line_feed != nullptr ? line_feed : end;
      std::memcpy(buffer + length, from, static_cast<std::size_t>(stop - from));
      length += static_cast<std::size_t>(stop - from);
      if (line_feed == nullptr) break;
      buffer[length++] = '\r';
      buffer[length++] = '\n';
      from = line_feed + 1;
    }
    capture.buffer_length = length;
    bytes += piece;
    count -= piece;
    capture.buffered_count += piece;
    if (capture.buffered_count == kCaptureBufferBytes) write_buffer();
  }
}

void capture_put(uint8_t byte) { capture_put_bytes(&byte, 1); }

void capture_write(const char* text) {
  capture_put_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void capture_flush() {
  if (capture.fd >= 0 && capture.buffer_length > 0) write_buffer();
}

void capture_sync() {
  if (capture.fd < 0) return;
  capture_flush();
  sync_file();
}

bool capture_pending() { return capture.buffer_length > 0; }

bool capture_at_line_start() { return capture.at_line_start; }

void capture_close() {
  if (capture.fd < 0) return;
  capture_sync();
  // Once synced, the data is stored whatever close reports.
  ::close(capture.fd);
  capture.fd = -1;
}

CaptureLoss capture_loss() { return capture.loss; }

const char* capture_name() { return capture.name.c_str(); }

}  // namespace quern
