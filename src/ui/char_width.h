#pragma once

namespace quern {

// Code points first to last, both included.
struct CharRange {
  char32_t first;
  char32_t last;
};

// How many cells a character takes on a terminal: 2 for East Asian wide and fullwidth ones
// (CJK, most emoji), 0 for those drawn onto the character before them (combining marks) or
// not drawn (format characters), otherwise 1. Fixed tables, not the C library's wcwidth,
// whose answers change with the locale and the library's age.
int char_width(char32_t c);

}  // namespace quern
