#include "base/visible_text.h"

#include <cstdint>

namespace quern {

namespace {

void show_control(uint8_t code, std::string& shown) {
  if (code == 0x7F) {
    shown += "^?";
    return;
  }
  if (code >= 0x80) shown += "M-";
  shown += '^';
  shown += static_cast<char>((code & 0x1F) + 0x40);
}

// The length of the UTF-8 sequence that starts text (2 to 4), or 0 when none does.
std::size_t utf8_sequence(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  std::size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

std::string visible_text(std::string_view text, LineFeeds line_feeds) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<uint8_t>(text[0]);
    if (const std::size_t length = byte >= 0x80 ? utf8_sequence(text) : 0; length != 0) {
      // U+0080-U+009F, the C1 controls, are C2 80 to C2 9F.
      const auto second = static_cast<uint8_t>(text[1]);
      if (byte == 0xC2 && second < 0xA0) {
        show_control(second, shown);
      } else {
        shown.append(text.substr(0, length));
      }
      text.remove_prefix(length);
      continue;
    }
    const bool kept_line_feed = byte == '\n' && line_feeds == LineFeeds::kKept;
    if ((byte < 0x20 && !kept_line_feed) || (byte >= 0x7F && byte < 0xA0)) {
      show_control(byte, shown);
    } else {
      shown += static_cast<char>(byte);
    }
    text.remove_prefix(1);
  }
  return shown;
}

}  // namespace quern
