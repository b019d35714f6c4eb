// The parameter file reader over any file content: it ends in a clean read or in one syntax
// error, echoes exactly what it stored, and writes no field of the settings block but its five.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "params/parameter_file.h"
#include "support/parameter_echo.h"

namespace {

using quern::is_error_tail;
using quern::PortSettings;
using quern::replay_echoes;

constexpr std::string_view kHeader = "Reading QUERN.DAT...\n";
constexpr std::string_view kError = "Syntax error in QUERN.DAT line: ";

int16_t unused_hook() { return 0; }

// Start values no file can produce in the five fields' neighbours; padding is filled too, so
// a stray write anywhere in the block shows in the byte comparison.
void fill_start_settings(PortSettings& settings) {
  std::memset(&settings, 0xA5, sizeof settings);
  settings.abort_hook = unused_hook;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // fmemopen wants a writable buffer even for reading.
  char* copy = static_cast<char*>(std::malloc(size + 1));
  if (size != 0) std::memcpy(copy, data, size);
  std::FILE* file = fmemopen(copy, size, "rb");
  FUZZ_CHECK(file != nullptr);
  char* output_bytes = nullptr;
  std::size_t output_size = 0;
  std::FILE* out = open_memstream(&output_bytes, &output_size);
  FUZZ_CHECK(out != nullptr);

  PortSettings settings;
  fill_start_settings(settings);
  const int status = quern::read_parameter_file(file, settings, out);
  std::fclose(out);
  std::fclose(file);
  std::free(copy);

  const std::string_view output(output_bytes, output_size);
  FUZZ_CHECK(output.starts_with(kHeader));
  const std::string_view rest = output.substr(kHeader.size());
  const std::size_t error_at = rest.find(kError);
  if (status == 0) {
    FUZZ_CHECK(error_at == std::string_view::npos);
  } else {
    FUZZ_CHECK(error_at != std::string_view::npos);
    FUZZ_CHECK(is_error_tail(rest.substr(error_at + kError.size())));
    FUZZ_CHECK(rest.find(kError, error_at + 1) == std::string_view::npos);
  }

  PortSettings expected;
  fill_start_settings(expected);
  FUZZ_CHECK(replay_echoes(rest.substr(0, error_at), expected));
  FUZZ_CHECK(std::memcmp(&settings, &expected, sizeof settings) == 0);
  std::free(output_bytes);
  return 0;
}
