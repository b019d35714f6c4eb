/*
 * Checks and decodes multi-byte UTF-8; decode_utf8 validates nothing and relies on a sequence
 * whose length utf8_sequence_length has confirmed.
 */
#include "base/utf8.h"

namespace quern {

std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<uint8_t>(text[0]);
  std::size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // These limits bind the second byte only: E0 80 would begin an overlong form, ED A0 a
    // surrogate.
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

char32_t decode_utf8(std::string_view sequence) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask is picked by length: E2 82 AC gives 2, then 0x82, then U+20AC.
  char32_t c = static_cast<uint8_t>(sequence[0]) & kLeadMask[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    c = c << 6 | (static_cast<uint8_t>(sequence[i]) & 0x3Fu);
  }
  return c;
}

}  // namespace quern
