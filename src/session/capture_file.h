#pragma once

#include <cstddef>
#include <cstdint>

// The capture file: received bytes and marker lines appended in DOS text form, each line
// feed written as CR LF, through a 512-byte buffer.
namespace quern {

// Opens (creating it if need be) the named file for appending and removes one trailing
// end-of-file byte (0x1A). 0 on success, non-zero when it cannot be opened.
// A terminal device, a FIFO or a socket is refused without being written to.
int capture_open(const char* name);
// Why the latest capture_open failed ("Permission denied", "Is a terminal device"); empty
// after a successful one.
const char* capture_failure_reason();
void capture_put(uint8_t byte);
// The same as capture_put for each of the bytes in turn.
void capture_put_bytes(const uint8_t* bytes, std::size_t count);
void capture_write(const char* text);
void capture_flush();
void capture_close();

}  // namespace quern
