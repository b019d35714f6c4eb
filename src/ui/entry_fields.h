#pragma once

#include <cstdint>

// One-line entry fields that start at the text position and edit input_buffer in place.
namespace quern {

inline constexpr int kInputBufferSize = 100;
// The working text of every field, zero-terminated; its content at the call is the pre-fill.
extern char input_buffer[kInputBufferSize];

// A character typed in UTF-8 (é, €) is kept as typed, in UTF-8, and takes one cell of the
// field: a text of width characters takes up to this many bytes and its zero.
inline constexpr int text_bytes(int width) { return 4 * width + 1; }

// 0: Enter on a non-empty field, the text copied to destination (text_bytes(width) at least).
// 1: ESC, destination untouched.
int enter_text(char* destination, int width);
// 0: Enter on a non-empty field, the digits' value in destination (exact up to 18 digits).
// 1: ESC.
int enter_number(int64_t& destination, int width);

void paint_field(int16_t row, int16_t column, int16_t length, uint8_t attribute);

}  // namespace quern
