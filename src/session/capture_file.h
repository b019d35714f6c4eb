#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The capture file: where the capture writer's bytes go, through a buffer, to a named file or
// to standard output. Received bytes handed in with capture_put are written in DOS text form,
// each line feed as CR LF; capture_append writes bytes as given. What is handed in waits in
// the buffer only until the next flush, which the monitoring loop makes before every wait and
// while a line streams, so that what was received is in the file (a completed write) soon
// after it was seen.
namespace quern {

// Bytes the buffer takes, counted before line feeds are expanded, before it is written
// without being asked.
inline constexpr std::size_t kCaptureBufferBytes = 32 * 1024;

// A capture may be several files, counted from 0: the raw format of several lines keeps a file
// for each line. The operations on one file (preparing, beginning, opening, putting, writing
// and appending, the line start and mid-line questions, the name, reopening, the file's own
// loss) act on the selected one, file 0 unless capture_select chose another; the others
// (flushing, syncing, pending, closing, the loss, the reader gone, the gap mark) on every open
// file. Preparing file 0 forgets what the others recorded of an earlier capture.
inline constexpr int kMostCaptureFiles = 8;
void capture_select(int file);

// Opening comes in two steps, so that a run that cannot open its port leaves the user's file
// as it was. capture_prepare, before the port is opened, finds out whether the named file can
// take the capture: an existing one is opened as it is, a missing one is only looked for room
// in its directory. capture_begin, once the port is open, creates the missing file and, when
// asked, removes one trailing end-of-file byte (0x1A) of a file this run has not opened
// before. Each says 0 on success and non-zero, with the reason, when the file cannot be used.
// A terminal device, a FIFO or a socket is refused without being written to. Preparing starts
// a fresh record of failed writes.
int capture_prepare(const char* name);
// Standard output as the capture: a pipe or a socket is what it is meant for, a terminal is
// refused. It is never opened again, and no end-of-file byte is ever removed from it.
int capture_prepare_standard_output();
int capture_begin(bool trim_end_of_file_mark);
// Both steps at once, trimming.
int capture_open(const char* name);
// Why the latest prepare, begin, open or reopen failed ("Permission denied", "Is a terminal
// device"); empty after a successful one.
const char* capture_failure_reason();

void capture_put(uint8_t byte);
// The same as capture_put for each of the bytes in turn.
void capture_put_bytes(const uint8_t* bytes, std::size_t count);
void capture_write(const char* text);
// The bytes as they are, without line-feed expansion.
void capture_append(const uint8_t* bytes, std::size_t count);
inline void capture_append(std::string_view text) {
  capture_append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
// Writes everything buffered to the file.
void capture_flush();
// Flushes, then waits until the file's data is on its storage, so that a power cut cannot
// take what was written before.
void capture_sync();
// Whether bytes wait in the buffer for the next flush.
bool capture_pending();
// Whether what this run handed in, bytes and markers, ends with a line feed (or is nothing).
bool capture_at_line_start();
// Whether the file, as the latest begin or reopen found it, ends inside a line: not empty,
// and its last byte no line feed.
bool capture_found_mid_line();
// Syncs and closes. A file that was only prepared is left as it was.
void capture_close();
// Writes what is buffered, then opens the file's name again and goes on there: after a log
// rotation has renamed the file, the rest goes to a new file of the old name. 0 on success;
// non-zero when the name cannot be opened, and the file open until then stays in use.
int capture_reopen();
bool capture_is_standard_output();

// Writes that failed (a full disk, an I/O error) do not stop monitoring: what could not be
// written is dropped and counted, and the next flush tries again with what came since.
struct CaptureLoss {
  int error = 0;                  // errno of the latest failure; 0 while nothing was lost
  uint64_t bytes_not_stored = 0;  // bytes of the file's content that never reached it
};
CaptureLoss capture_loss();  // of every file: the first file's error met, all bytes lost
CaptureLoss capture_file_loss();
// Whether standard output's reader has gone (a closed pipe): nothing more can be stored.
bool capture_reader_gone();
// The name the file was opened under; "standard output" for standard output.
const char* capture_name();

// Where the file takes writes again after some failed: what the mark of the gap is made of.
struct CaptureGap {
  uint64_t bytes_not_stored = 0;      // since the gap began
  bool stored_ends_mid_line = false;  // the last byte that reached the file is no line feed
  bool resumes_mid_line = false;      // what comes after the gap begins inside a line
};
// The mark written into the file where a gap closes, in the file's own form; empty for none.
using CaptureGapMark = std::string (*)(const CaptureGap& gap);
// The mark for gaps from now on; nullptr (what preparing sets) for none. Without a screen, the
// start and the end of each gap are also told on standard error.
void capture_set_gap_mark(CaptureGapMark mark);

}  // namespace quern
