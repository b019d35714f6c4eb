#pragma once

#include <cstddef>
#include <cstdint>

// The capture file: received bytes and marker lines appended in DOS text form, each line
// feed written as CR LF. What is handed to it waits in a buffer only until the next flush,
// which the monitoring loop makes before every wait and while a line streams, so that what
// was received is in the file (a completed write) soon after it was seen.
namespace quern {

// Bytes the buffer takes, counted before line feeds are expanded, before it is written
// without being asked.
inline constexpr std::size_t kCaptureBufferBytes = 32 * 1024;

// Opens (creating it if need be) the named file for appending and removes one trailing
// end-of-file byte (0x1A). 0 on success, non-zero when it cannot be opened. Starts a fresh
// record of failed writes.
// A terminal device, a FIFO or a socket is refused without being written to.
int capture_open(const char* name);
// Why the latest capture_open or capture_reopen failed ("Permission denied", "Is a terminal
// device"); empty after a successful one.
const char* capture_failure_reason();
void capture_put(uint8_t byte);
// The same as capture_put for each of the bytes in turn.
void capture_put_bytes(const uint8_t* bytes, std::size_t count);
void capture_write(const char* text);
// Writes everything buffered to the file.
void capture_flush();
// Flushes, then waits until the file's data is on its storage, so that a power cut cannot
// take what was written before.
void capture_sync();
// Whether bytes wait in the buffer for the next flush.
bool capture_pending();
// Whether what this run handed in, bytes and markers, ends with a line feed (or is nothing).
bool capture_at_line_start();
// Syncs and closes.
void capture_close();
// Writes what is buffered, then opens the file's name again and goes on there: after a log
// rotation has renamed the file, the rest goes to a new file of the old name. 0 on success;
// non-zero when the name cannot be opened, and the file open until then stays in use.
int capture_reopen();

// Writes that failed (a full disk, an I/O error) do not stop monitoring: what could not be
// written is dropped and counted, and the next flush tries again with what came since.
struct CaptureLoss {
  int error = 0;                  // errno of the latest failure; 0 while nothing was lost
  uint64_t bytes_not_stored = 0;  // bytes of the file's content that never reached it
};
CaptureLoss capture_loss();
// The name the file was opened under.
const char* capture_name();

}  // namespace quern
