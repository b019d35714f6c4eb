#pragma once

#include <cstddef>
#include <cstdint>

// The capture file: received bytes and marker lines appended in DOS text form, each line
// feed written as CR LF, through a 512-byte buffer.
namespace quern {

// Opens (creating it if need be) the named file for appending and removes one trailing
// end-of-file byte (0x1A). 0 on success, non-zero when it cannot be opened.
int capture_open(const char* name);
void capture_put(uint8_t byte);
// The same as capture_put for each of the bytes in turn.
void capture_put_bytes(const uint8_t* bytes, std::size_t count);
void capture_write(const char* text);
void capture_flush();
void capture_close();
// Writes what is buffered, then opens the file's name again and goes on there: after a log
// rotation has renamed the file, the rest goes to a new file of the old name. 0 on success;
// non-zero when the name cannot be opened, and the file open until then stays in use.
int capture_reopen();
// The name the file was opened under.
const char* capture_name();

}  // namespace quern
