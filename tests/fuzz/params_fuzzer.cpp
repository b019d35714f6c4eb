// The parameter file reader over any file content: it ends in a clean read or in one syntax
// error, echoes exactly what it stored, and writes no field of the settings block but its five.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "params/parameter_file.h"

namespace {

using quern::PortSettings;

constexpr std::string_view kHeader = "Reading QUERN.DAT...\n";
constexpr std::string_view kError = "Syntax error in QUERN.DAT line: ";

// Applies the echo lines to settings as the reader should have stored them; false on any other
// line.
bool replay_echoes(std::string_view echoes, PortSettings& settings) {
  const std::pair<std::string_view, int16_t*> numbers[] = {
      {">> PORT      = ", &settings.port},
      {">> BAUD      = ", &settings.line.baud},
      {">> DATA BITS = ", &settings.line.data_bits},
      {">> STOP BITS = ", &settings.line.stop_bits}};
  const std::pair<std::string_view, int16_t> parities[] = {
      {">> PARITY    = ODD", 1}, {">> PARITY    = EVEN", 2}, {">> PARITY    = NONE", 0}};
  while (!echoes.empty()) {
    const std::size_t end = echoes.find('\n');
    if (end == std::string_view::npos) return false;
    const std::string_view line = echoes.substr(0, end);
    echoes.remove_prefix(end + 1);
    bool known = false;
    for (const auto& [label, field] : numbers) {
      if (!line.starts_with(label)) continue;
      int value = 0;
      const char* last = line.data() + line.size();
      const auto [ptr, ec] = std::from_chars(line.data() + label.size(), last, value);
      if (ec != std::errc() || ptr != last || value < INT16_MIN || value > INT16_MAX) return false;
      *field = static_cast<int16_t>(value);
      known = true;
    }
    for (const auto& [text, code] : parities) {
      if (line == text) {
        settings.line.parity = code;
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

// What follows the error message's fixed start: a line number, a blank, a key or value of at
// most 80 bytes without a zero byte, and the closing line feed.
bool is_error_tail(std::string_view tail) {
  const char* last = tail.data() + tail.size();
  int line_number = 0;
  const auto [ptr, ec] = std::from_chars(tail.data(), last, line_number);
  if (ec != std::errc() || ptr == last || *ptr != ' ' || tail.back() != '\n') return false;
  const std::string_view text(ptr + 1, static_cast<std::size_t>(last - 1 - (ptr + 1)));
  return text.size() <= 80 && text.find('\0') == std::string_view::npos;
}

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
