#include "base/visible_text.h"

namespace quern {

std::string visible_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool c0 = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    const bool c1 = byte >= 0x80 && byte < 0xA0;
    if (c1) shown += "M-";
    if (c0 || c1) {
      shown += '^';
      shown += static_cast<char>((byte & 0x1F) + 0x40);
    } else if (byte == 0x7F) {
      shown += "^?";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace quern
