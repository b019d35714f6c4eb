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

constexpr std::size_t kBufferedBytes = 512;  // counted before line feeds are expanded
constexpr uint8_t kEndOfFileMark = 0x1A;

int capture_fd = -1;
std::string capture_path;  // as given to capture_open, for capture_reopen
// Room for every buffered byte being a line feed that becomes CR LF.
uint8_t buffer[2 * kBufferedBytes];
std::size_t buffer_length = 0;
std::size_t buffered_count = 0;

// Write errors (a full disk, say) are not reported: monitoring goes on, and what could not
// be written is dropped rather than held back without bound.
void write_buffer() {
  std::size_t done = 0;
  while (done < buffer_length) {
    ssize_t written = ::write(capture_fd, buffer + done, buffer_length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  buffer_length = 0;
  buffered_count = 0;
}

// The file opened for appending, without its trailing end-of-file mark; -1 when it cannot be.
int open_appending(const char* name) {
  int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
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
  return fd;
}

}  // namespace

int capture_open(const char* name) {
  const int fd = open_appending(name);
  if (fd < 0) return 1;
  capture_fd = fd;
  capture_path = name;
  buffer_length = 0;
  buffered_count = 0;
  return 0;
}

int capture_reopen() {
  if (capture_fd < 0) return 1;
  write_buffer();
  const int fd = open_appending(capture_path.c_str());
  if (fd < 0) return 1;
  ::close(capture_fd);
  capture_fd = fd;
  return 0;
}

const char* capture_name() { return capture_path.c_str(); }

void capture_put_bytes(const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, kBufferedBytes - buffered_count);
    const uint8_t* from = bytes;
    const uint8_t* const end = bytes + piece;
    // A line at a time: a copy up to each line feed, then CR LF for it.
    while (from != end) {
      const auto* line_feed = static_cast<const uint8_t*>(
          std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      const uint8_t* const stop = line_feed != nullptr ? line_feed : end;
      std::memcpy(buffer + buffer_length, from, static_cast<std::size_t>(stop - from));
      buffer_length += static_cast<std::size_t>(stop - from);
      if (line_feed == nullptr) break;
      buffer[buffer_length++] = '\r';
      buffer[buffer_length++] = '\n';
      from = line_feed + 1;
    }
    bytes += piece;
    count -= piece;
    buffered_count += piece;
    if (buffered_count == kBufferedBytes) write_buffer();
  }
}

void capture_put(uint8_t byte) { capture_put_bytes(&byte, 1); }

void capture_write(const char* text) {
  capture_put_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void capture_flush() {
  if (capture_fd >= 0) write_buffer();
}

void capture_close() {
  if (capture_fd < 0) return;
  write_buffer();
  ::close(capture_fd);
  capture_fd = -1;
}

}  // namespace quern
