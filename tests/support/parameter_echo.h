#pragma once

// Reading back what the parameter file reader wrote: its echo lines replayed onto a settings
// block, and the tail of its one syntax error message checked. Shared by the reader's unit
// tests and its fuzzer.

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/visible_text.h"
#include "serial/port_settings.h"

namespace quern {

// Applies echo lines to settings as the reader should have stored them; false on any other line.
inline bool replay_echoes(std::string_view echoes, PortSettings& settings) {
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
      const auto [ptr, ec] =
          std::from_chars(line.data() + label.size(), line.data() + line.size(), value);
      if (ec != std::errc() || ptr != line.data() + line.size() || value < INT16_MIN ||
          value > INT16_MAX) {
        return false;
      }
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

// The part of the error message after its fixed start: a line number, a blank, a key or value
// of at most 80 bytes with any control bytes in it shown visibly (at most 4 bytes each), and
// the closing line feed.
inline bool is_error_tail(std::string_view tail) {
  const char* end = tail.data() + tail.size();
  int line_number = 0;
  const auto [ptr, ec] = std::from_chars(tail.data(), end, line_number);
  if (ec != std::errc() || ptr == end || *ptr != ' ' || tail.back() != '\n') return false;
  const std::string_view text(ptr + 1, static_cast<std::size_t>(end - 1 - (ptr + 1)));
  return text.size() <= 4 * 80 && visible_text(text, LineFeeds::kKept) == text;
}

}  // namespace quern
