#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 as terminals, file names and logs take it.
namespace quern {

inline constexpr std::size_t kMaxUtf8Bytes = 4;

// Writes the character's UTF-8 bytes (at most kMaxUtf8Bytes) and gives how many. Surrogates
// and values past U+10FFFF, which have no UTF-8, are written as U+FFFD.
inline std::size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline void append_utf8(char32_t c, std::string& out) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, encode_utf8(c, bytes));
}

// The length of the well-formed multi-byte UTF-8 sequence (2 to 4 bytes: no overlong form,
// no surrogate, nothing past U+10FFFF) that text starts with, or 0 when it starts with none.
std::size_t utf8_sequence_length(std::string_view text);
// The character of such a sequence.
char32_t decode_utf8(std::string_view sequence);

}  // namespace quern
