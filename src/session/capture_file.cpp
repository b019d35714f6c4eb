#include "session/capture_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/signals.h"
#include "session/run_report.h"

namespace quern {
namespace {

constexpr uint8_t kEndOfFileMark = 0x1A;
constexpr const char* kStandardOutputName = "standard output";

struct CaptureFile {
  int fd = -1;
  std::string name;
  bool standard_output = false;
  int flags_to_restore = -1;  // standard output's status flags, before it was made non-blocking
  // Prepared, but not there yet: begin creates it.
  bool missing = false;
  bool trim_end_of_file_mark = false;
  std::size_t buffer_length = 0;
  std::size_t buffered_count = 0;  // bytes handed in, before expansion
  // Written, but not yet known to be on the storage: lost as well if the next sync fails.
  uint64_t unsynced_bytes = 0;
  CaptureLoss loss;
  bool at_line_start = true;  // what this run handed in so far ends with a line feed
  bool found_mid_line = false;
  bool reader_gone = false;
  // Between a failed write and the next one that succeeds.
  bool in_gap = false;
  uint64_t gap_bytes = 0;
  CaptureGapMark gap_mark = nullptr;
  bool stored_ends_mid_line = false;
  bool buffer_starts_mid_line = false;
  // The files this run has opened, by device and inode: its own bytes are never trimmed.
  std::vector<std::pair<dev_t, ino_t>> opened;
};

// Room for every buffered byte being a line feed that becomes CR LF.
constexpr std::size_t kBufferRoom = 2 * kCaptureBufferBytes;
// The files' state, which every pass reads for each file, lies together, apart from their
// buffers: inside each file it took a page of its own, 64 KiB from the next, each page a
// miss after a quiet time. The buffers lie after all the rest of the program's static
// memory (x86-64's .lbss follows .bss), which they would otherwise split, half a MiB apart.
#if defined(__x86_64__)
[[gnu::section(".lbss.capture_buffers")]]
#endif
uint8_t buffers[kMostCaptureFiles][kBufferRoom];
CaptureFile files[kMostCaptureFiles];

uint8_t* buffer_of(const CaptureFile* file) { return buffers[file - files]; }

// The file that the operations on one file act on.
CaptureFile* capture = &files[0];
char failure_reason[128] = "";

// Does what the operation does for one file for every open one.
template <typename Operation>
void for_each_open_file(Operation operation) {
  CaptureFile* const selected = capture;
  for (CaptureFile& file : files) {
    if (file.fd < 0) continue;
    capture = &file;
    operation();
  }
  capture = selected;
}

void note_loss(int error, uint64_t bytes) {
  capture->loss.error = error;
  capture->loss.bytes_not_stored += bytes;
  capture->gap_bytes += bytes;
  if (capture->in_gap) return;
  capture->in_gap = true;
  // A reader that has gone ends the run, which says so once, at its end.
  if (error != EPIPE) {
    run_report("capture %s: %s; not storing until it takes writes again", capture->name.c_str(),
               std::strerror(error));
  }
}

void close_gap() {
  capture->in_gap = false;
  run_report("capture %s: storing again; %llu bytes not stored", capture->name.c_str(),
             static_cast<unsigned long long>(capture->gap_bytes));
  capture->gap_bytes = 0;
}

// Waits until the capture takes writes again (a pipe whose reader lags) or a termination
// signal comes; false for the signal, which ends the run: it must not wait for a reader that
// may never read.
bool wait_until_writable() {
  pollfd waits[2] = {{capture->fd, POLLOUT, 0}, {signal_descriptor(), POLLIN, 0}};
  for (;;) {
    // Any answer but the signal's: the write says the rest.
    static_cast<void>(::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1));
    if (recorded_termination_signal() != 0) return false;
    if ((waits[1].revents & POLLIN) == 0) return true;
    // Another signal's wake-up: what it asks for waits for the loop's next pass.
    drain_signal_descriptor();
  }
}

// Writes what it can of the bytes, finishing partial writes; how many were written. On a
// failure errno says why. Standard output as a pipe or socket is written without blocking,
// and waited for.
std::size_t write_all(const uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(capture->fd, bytes + done, count - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_until_writable()) continue;
      errno = EINTR;
      break;
    }
    if (written == 0) errno = EIO;
    if (errno == EPIPE) capture->reader_gone = true;
    break;
  }
  if (done > 0) {
    capture->stored_ends_mid_line = bytes[done - 1] != '\n';
    capture->unsynced_bytes += done;
  }
  return done;
}

// A failed write drops the rest of the buffer rather than holding it back without bound;
// the next flush tries again with what has come since, after the gap's mark.
void write_buffer() {
  const std::size_t length = capture->buffer_length;
  const bool next_starts_mid_line = buffer_of(capture)[length - 1] != '\n';
  capture->buffer_length = 0;
  capture->buffered_count = 0;
  if (capture->reader_gone) {
    note_loss(EPIPE, length);
  } else {
    bool marked = true;
    if (capture->in_gap && capture->gap_mark != nullptr) {
      const std::string mark = capture->gap_mark(CaptureGap{
          capture->gap_bytes, capture->stored_ends_mid_line, capture->buffer_starts_mid_line});
      marked = write_all(reinterpret_cast<const uint8_t*>(mark.data()), mark.size()) == mark.size();
    }
    const std::size_t done = marked ? write_all(buffer_of(capture), length) : 0;
    if (done < length) {
      note_loss(errno, length - done);
    } else if (capture->in_gap) {
      close_gap();
    }
  }
  capture->buffer_starts_mid_line = next_starts_mid_line;
}

void sync_file() {
  // Devices and pipes cannot be synced (EINVAL); nothing of theirs is lost by that.
  if (::fdatasync(capture->fd) != 0 && errno != EINVAL && errno != EROFS) {
    note_loss(errno, capture->unsynced_bytes);
  }
  capture->unsynced_bytes = 0;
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

// The status of an opening step that failed for the reason.
int failed(const char* reason) {
  refuse(reason);
  return 1;
}

// The named file opened for appending (created when create says so); -1, with the reason in
// failure_reason, when it cannot take the capture->
int open_appending(const char* name, bool create) {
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
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd = ::open(name, flags, 0666);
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
  return fd;
}

// Whether a missing file of this name could be made: its directory is there and takes new
// entries. Nothing is created; 0, or -1 with the reason as creating it would give.
int check_room_for(const char* name) {
  const std::string path = name;
  if (path.ends_with('/')) return refuse(std::strerror(EISDIR));
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return refuse(std::strerror(errno));
  }
  return 0;
}

// What begin and reopen do to a file once it is open: a trailing end-of-file mark of a file
// this run has not written goes, and the file counts as this run's from now on.
void take_up(int fd) {
  struct stat status {};
  capture->found_mid_line = false;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  const std::pair identity{status.st_dev, status.st_ino};
  const bool own =
      std::find(capture->opened.begin(), capture->opened.end(), identity) != capture->opened.end();
  if (!own) capture->opened.push_back(identity);
  off_t size = status.st_size;
  uint8_t last = 0;
  if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last == kEndOfFileMark &&
      capture->trim_end_of_file_mark && !own) {
    // A DOS end-of-file mark would hide everything appended after it from DOS readers. A
    // failed trim leaves the mark; appending still works.
    if (::ftruncate(fd, size - 1) == 0) {
      --size;
      if (size == 0 || ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
    }
  }
  capture->found_mid_line = size > 0 && last != '\n';
  capture->stored_ends_mid_line = capture->found_mid_line;
}

void start_afresh(std::string name, bool standard_output) {
  // File 0 begins a capture: what the other files recorded of an earlier one is forgotten.
  if (capture == &files[0]) {
    for (CaptureFile& file : files) {
      if (&file == capture || file.fd >= 0) continue;
      file.loss = {};
      file.reader_gone = false;
      file.buffer_length = 0;
      file.buffered_count = 0;
    }
  }
  capture->fd = -1;
  capture->name = std::move(name);
  capture->standard_output = standard_output;
  capture->flags_to_restore = -1;
  capture->missing = false;
  capture->buffer_length = 0;
  capture->buffered_count = 0;
  capture->unsynced_bytes = 0;
  capture->loss = {};
  capture->at_line_start = true;
  capture->found_mid_line = false;
  capture->reader_gone = false;
  capture->in_gap = false;
  capture->gap_bytes = 0;
  capture->gap_mark = nullptr;
  capture->stored_ends_mid_line = false;
  capture->buffer_starts_mid_line = false;
  capture->opened.clear();
  failure_reason[0] = '\0';
}

}  // namespace

const char* capture_failure_reason() { return failure_reason; }

int capture_prepare(const char* name) {
  start_afresh(name, false);
  struct stat status {};
  if (::stat(name, &status) != 0) {
    if (errno != ENOENT) return failed(std::strerror(errno));
    if (check_room_for(name) != 0) return 1;
    capture->missing = true;
    return 0;
  }
  const int fd = open_appending(name, false);
  if (fd < 0) return 1;
  capture->fd = fd;
  return 0;
}

int capture_prepare_standard_output() {
  start_afresh(kStandardOutputName, true);
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) != 0) return failed(std::strerror(errno));
  if (::isatty(STDOUT_FILENO) == 1) return failed("Is a terminal device");
  // A descriptor of its own, so that closing the capture leaves standard output to the
  // process's end.
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return failed(std::strerror(errno));
  capture->fd = fd;
  // A pipe or socket whose reader stops reading must not hold the run deaf to the signal that
  // ends it: written without blocking, with the waits in write_all. Its flags are shared with
  // whoever else holds it, so they are put back at the close.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    capture->flags_to_restore = ::fcntl(fd, F_GETFL);
    // Refused, the writes block as they did.
    if (capture->flags_to_restore >= 0) {
      static_cast<void>(::fcntl(fd, F_SETFL, capture->flags_to_restore | O_NONBLOCK));
    }
  }
  return 0;
}

int capture_begin(bool trim_end_of_file_mark) {
  capture->trim_end_of_file_mark = trim_end_of_file_mark && !capture->standard_output;
  if (capture->missing) {
    const int fd = open_appending(capture->name.c_str(), true);
    if (fd < 0) return 1;
    capture->fd = fd;
    capture->missing = false;
  }
  if (capture->fd < 0) return 1;
  if (!capture->standard_output) take_up(capture->fd);
  return 0;
}

int capture_open(const char* name) {
  if (capture_prepare(name) != 0) return 1;
  return capture_begin(true);
}

int capture_reopen() {
  if (capture->fd < 0) return 1;
  if (capture->standard_output) return failed("standard output is not opened by name");
  // The old file is left as a close would leave it: everything in it, on its storage.
  capture_sync();
  const int fd = open_appending(capture->name.c_str(), true);
  if (fd < 0) return 1;
  ::close(capture->fd);
  capture->fd = fd;
  take_up(fd);
  return 0;
}

void capture_put_bytes(const uint8_t* bytes, std::size_t count) {
  if (count > 0) capture->at_line_start = bytes[count - 1] == '\n';
  uint8_t* const buffer = buffer_of(capture);
  while (count > 0) {
    const std::size_t piece = std::min(count, kCaptureBufferBytes - capture->buffered_count);
    const uint8_t* const end = bytes + piece;
    std::size_t length = capture->buffer_length;
    // A line feed becomes CR LF. Byte by byte rather than by memchr and memcpy: a pass hands
    // in a hundred bytes at most, and a lone byte's pass then calls into one page fewer of
    // the C library.
    for (const uint8_t* from = bytes; from != end; ++from) {
      if (*from == '\n') buffer[length++] = '\r';
      buffer[length++] = *from;
    }
    capture->buffer_length = length;
    bytes += piece;
    count -= piece;
    capture->buffered_count += piece;
    if (capture->buffered_count == kCaptureBufferBytes) write_buffer();
  }
}

void capture_put(uint8_t byte) { capture_put_bytes(&byte, 1); }

void capture_write(const char* text) {
  capture_put_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void capture_append(const uint8_t* bytes, std::size_t count) {
  if (count > 0) capture->at_line_start = bytes[count - 1] == '\n';
  while (count > 0) {
    // Counted alike before and after expansion, so that puts and appends may share a buffer.
    const std::size_t room = std::min(kCaptureBufferBytes - capture->buffered_count,
                                      kBufferRoom - capture->buffer_length);
    const std::size_t piece = std::min(count, room);
    std::memcpy(buffer_of(capture) + capture->buffer_length, bytes, piece);
    capture->buffer_length += piece;
    capture->buffered_count += piece;
    bytes += piece;
    count -= piece;
    if (piece == room) write_buffer();
  }
}

void capture_select(int file) {
  if (file >= 0 && file < kMostCaptureFiles) capture = &files[file];
}

void capture_flush() {
  for_each_open_file([] {
    if (capture->buffer_length > 0) write_buffer();
  });
}

void capture_sync() {
  for_each_open_file([] {
    if (capture->buffer_length > 0) write_buffer();
    sync_file();
  });
}

bool capture_pending() {
  return std::any_of(std::begin(files), std::end(files),
                     [](const CaptureFile& file) { return file.buffer_length > 0; });
}

bool capture_at_line_start() { return capture->at_line_start; }

bool capture_found_mid_line() { return capture->found_mid_line; }

void capture_close() {
  capture_sync();
  for_each_open_file([] {
    // Nothing more is written here; refused, the next writer finds the pipe non-blocking.
    if (capture->flags_to_restore >= 0) {
      static_cast<void>(::fcntl(capture->fd, F_SETFL, capture->flags_to_restore));
    }
    // Once synced, the data is stored whatever close reports.
    ::close(capture->fd);
    capture->fd = -1;
  });
}

bool capture_is_standard_output() { return capture->standard_output; }

CaptureLoss capture_loss() {
  CaptureLoss loss;
  for (const CaptureFile& file : files) {
    if (loss.error == 0) loss.error = file.loss.error;
    loss.bytes_not_stored += file.loss.bytes_not_stored;
  }
  return loss;
}

CaptureLoss capture_file_loss() { return capture->loss; }

bool capture_reader_gone() {
  return std::any_of(std::begin(files), std::end(files),
                     [](const CaptureFile& file) { return file.reader_gone; });
}

const char* capture_name() { return capture->name.c_str(); }

void capture_set_gap_mark(CaptureGapMark mark) {
  for (CaptureFile& file : files) file.gap_mark = mark;
}

}  // namespace quern
