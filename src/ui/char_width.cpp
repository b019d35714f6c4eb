#include "ui/char_width.h"

#include <algorithm>
#include <iterator>

#include "ui/char_width_table.h"

namespace quern {
namespace {

template <std::size_t N>
bool in_ranges(const CharRange (&ranges)[N], char32_t c) {
  const CharRange* after =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t point, const CharRange& range) { return point < range.first; });
  return after != std::begin(ranges) && c <= std::prev(after)->last;
}

}  // namespace

int char_width(char32_t c) {
  // Latin, Greek and Cyrillic letters, the most common characters past ASCII, need no search.
  if (c < kZeroWidthRanges[0].first) return 1;
  if (in_ranges(kZeroWidthRanges, c)) return 0;
  return c >= kWideRanges[0].first && in_ranges(kWideRanges, c) ? 2 : 1;
}

}  // namespace quern
