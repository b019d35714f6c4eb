#pragma once

#include <cstdint>
#include <string_view>

namespace quern {

// The Unicode character that code page 437 shows for the byte. The control codes have their
// pictures (0x1B is an arrow, 0x07 a bullet), and 0x00 shows as a blank.
char32_t cp437_code_point(uint8_t byte);
// That character in UTF-8.
std::string_view cp437_utf8(uint8_t byte);
// A printable ASCII character that stands for the glyph where UTF-8 cannot be shown:
// lines as '=', '-', '|' and '+', blocks as '#', anything else without one as '?'.
char cp437_ascii(uint8_t byte);
// The byte whose glyph is the character, or '?' when code page 437 has none.
uint8_t cp437_byte(char32_t c);
// A printable ASCII character that stands for any character where UTF-8 cannot be shown.
char ascii_stand_in(char32_t c);

}  // namespace quern
