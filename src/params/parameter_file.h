#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "serial/port_settings.h"

namespace quern {

// The parameter file's name as it is looked up in the current directory; where the file
// system tells case apart and it is missing, the upper-case name is tried as well.
inline constexpr const char* kParameterFileName = "quern.dat";
inline constexpr const char* kParameterFileUpperName = "QUERN.DAT";

// Opens the parameter file for reading, or gives nullptr: when there is none, or when there
// is one that cannot be read (no permission, a directory, anything but a regular file).
std::FILE* open_parameter_file();
// After nullptr for a file that is there but cannot be read, why: "quern.dat: Permission
// denied", "quern.dat: a FIFO, not a regular file". Empty when the latest
// open_parameter_file opened one or found none.
const char* parameter_file_failure();

// The settings the file may hold, as bits of a set.
enum ParameterKey : uint8_t {
  kPortKey = 1u << 0,
  kBaudKey = 1u << 1,
  kDataKey = 1u << 2,
  kStopKey = 1u << 3,
  kParityKey = 1u << 4,
};

// How much of a file is read at most: a settings file is a few lines, and the bound keeps a
// file that is no settings file (a huge log, a file system that never ends one) from
// holding the start.
inline constexpr long kParameterFileMaxBytes = 1L << 20;
inline constexpr int32_t kParameterFileMaxLines = 65536;

// What read_parameter_file gives.
inline constexpr int kParametersRead = 0;         // read to the end
inline constexpr int kParametersSyntaxError = 1;  // the first syntax error ended the reading
inline constexpr int kParametersTooLong = 2;      // the file goes on past the bounds above

// Reads port, baud, data, stop and parity settings from the open file into settings and
// echoes each to out. A syntax error, or reaching a bound, is reported on out and ends the
// reading; the settings read until then stay. keys_read, when given, gets the keys of the
// settings stored.
int read_parameter_file(std::FILE* file, PortSettings& settings, std::FILE* out = stdout,
                        uint8_t* keys_read = nullptr);

// The file's numbers are 16-bit: a value beyond -32768 to 32767 is kept modulo 65536, as it
// always was. For the key ("port", "baud", "data" or "stop"), the number as written
// ("115200") and what it was read as (-15872) when the latest reading took the key's value
// from one that did not fit; written is empty when it fitted or the key was not given.
struct NumberBeyond16Bits {
  std::string written;
  int16_t read_as = 0;
};
NumberBeyond16Bits parameter_number_beyond_16_bits(const char* key);

}  // namespace quern
