#pragma once

#include <cstdint>
#include <cstdio>

#include "serial/port_settings.h"

namespace quern {

// The parameter file's name as it is looked up in the current directory; where the file
// system tells case apart and it is missing, the upper-case name is tried as well.
inline constexpr const char* kParameterFileName = "quern.dat";
inline constexpr const char* kParameterFileUpperName = "QUERN.DAT";

// Opens the parameter file for reading, or gives nullptr: when there is none, or when there
// is one that cannot be read (no permission, a directory).
std::FILE* open_parameter_file();
// After nullptr for a file that is there but cannot be read, why: "quern.dat: Permission
// denied". Empty when the latest open_parameter_file opened one or found none.
const char* parameter_file_failure();

// The settings the file may hold, as bits of a set.
enum ParameterKey : uint8_t {
  kPortKey = 1u << 0,
  kBaudKey = 1u << 1,
  kDataKey = 1u << 2,
  kStopKey = 1u << 3,
  kParityKey = 1u << 4,
};

// Reads port, baud, data, stop and parity settings from the open file into settings and
// echoes each to out. 0 when read to the end; non-zero after the first syntax error, which
// is reported on out and ends the reading. keys_read, when given, gets the keys of the
// settings stored.
int read_parameter_file(std::FILE* file, PortSettings& settings, std::FILE* out = stdout,
                        uint8_t* keys_read = nullptr);

}  // namespace quern
