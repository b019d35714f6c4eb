#include "session/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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

}  // namespace

int capture_open(const char* name) {
  int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    uint8_t last = 0;
    if (::pread(fd, &last, 1, status.st_size - 1) == 1 && last == kEndOfFileMark) {
      // A DOS end-of-file mark would hide everything appended after it from DOS readers.
      if (::ftruncate(fd, status.st_size - 1) != 0) {
        // The mark stays; appending still works.
      }
    }
  }
  capture.fd = fd;
  capture.name = name;
  capture.buffer_length = 0;
  capture.buffered_count = 0;
  capture.unsynced_bytes = 0;
  capture.loss = {};
  capture.at_line_start = true;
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
