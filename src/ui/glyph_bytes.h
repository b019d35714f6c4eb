#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Which bytes of a text are drawn as no glyph: a line feed or carriage return moves the
// cursor instead, and a zero byte ends a text. The screen and the receive window test every
// received byte this way, sixteen at a time where the processor can compare them so.
namespace quern {

inline bool moves_cursor_only(uint8_t byte) { return byte == '\n' || byte == '\r'; }
inline bool draws_no_glyph(uint8_t byte) { return byte == 0 || moves_cursor_only(byte); }

#if defined(__SSE2__)
// The same for sixteen bytes at once: 0xFF in every lane that holds such a byte, else 0.
inline __m128i cursor_mover_lanes(__m128i bytes) {
  return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
}
inline __m128i no_glyph_lanes(__m128i bytes) {
  return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), cursor_mover_lanes(bytes));
}
#endif

}  // namespace quern
