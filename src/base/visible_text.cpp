/*
 * Makes control characters readable in caret notation and leaves other text as it is. visible_text
 * tries a whole UTF-8 sequence first and falls back to single bytes, so a C1 control looks the
 * same in either form.
 */
#include "base/visible_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace quern {

namespace {

void show_control(uint8_t code, std::string& shown) {
  if (code == 0x7F) {
    shown += "^?";
    return;
  }
  if (code >= 0x80) shown += "M-";
  shown += '^';
  // 0x1B becomes ^[ and 0x9B becomes M-^[. DEL would come out as ^_ here, hence its own case
  // above.
  shown += static_cast<char>((code & 0x1F) + 0x40);
}

}  // namespace

std::string visible_text(std::string_view text, LineFeeds line_feeds) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<uint8_t>(text[0]);
    if (const std::size_t length = byte >= 0x80 ? utf8_sequence_length(text) : 0; length != 0) {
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
      // Stray bytes from 0xA0 up also pass unchanged, so the result need not be valid UTF-8.
      shown += static_cast<char>(byte);
    }
    text.remove_prefix(1);
  }
  return shown;
}

}  // namespace quern
