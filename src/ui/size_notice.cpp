#include "ui/size_notice.h"

#include <algorithm>
#include <cstdio>

namespace quern {

bool too_small(TerminalSize size) {
  return size.rows > 0 && size.columns > 0 &&
         (size.rows < kScreenRows || size.columns < kScreenColumns);
}

void draw_size_notice(TextScreen& screen, TerminalSize size) {
  char notice[kScreenColumns + 1];
  const int length =
      std::snprintf(notice, sizeof notice, "Terminal %dx%d is too small: Quern needs %dx%d",
                    size.columns, size.rows, int{kScreenColumns}, int{kScreenRows});
  const int shown = std::clamp(std::min(length, size.columns), 0, int{kScreenColumns});
  constexpr uint8_t kBrightWhite = 15;
  constexpr uint8_t kBlue = 1;
  const uint8_t text = screen.set_text_colour(kBrightWhite);
  const uint8_t background = screen.set_background_colour(kBlue);
  // Blank to the row's shown end, so nothing of the row under it is left between its words.
  char row[kScreenColumns];
  std::fill(std::begin(row), std::end(row), ' ');
  std::copy_n(notice, shown, row);
  screen.draw_glyphs(1, 1, reinterpret_cast<const uint8_t*>(row),
                     static_cast<std::size_t>(std::min<int>(size.columns, kScreenColumns)));
  screen.set_text_colour(text);
  screen.set_background_colour(background);
}

}  // namespace quern
