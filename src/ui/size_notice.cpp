/*
 * Composes the notice in a local buffer, puts it over row 1 in one call and then gives the screen
 * its former colours back.
 */
#include "ui/size_notice.h"

#include <algorithm>
#include <cstdio>

namespace quern {

void draw_size_notice(TextScreen& screen, TerminalSize size) {
  char notice[kScreenColumns + 1];
  const int length =
      std::snprintf(notice, sizeof notice, "Terminal %dx%d is too small: Quern needs %dx%d",
                    size.columns, size.rows, int{kScreenColumns}, int{kLeastRows});
  // A terminal of 60 columns gets 60 cells, one of 200 at most 80, which is all that row holds.
  const int width =
      std::clamp(std::min<int>(size.columns, screen.columns()), 0, int{kScreenColumns});
  // snprintf returns the untruncated length, or a negative number on failure, so it is clamped
  // before it counts bytes.
  const int shown = std::clamp(length, 0, width);
  constexpr uint8_t kBrightWhite = 15;
  constexpr uint8_t kBlue = 1;
  const uint8_t text = screen.set_text_colour(kBrightWhite);
  const uint8_t background = screen.set_background_colour(kBlue);
  // Blank to the row's shown end, so nothing of the row under it is left between its words.
  char row[kScreenColumns];
  std::fill(std::begin(row), std::end(row), ' ');
  std::copy_n(notice, shown, row);
  screen.put_glyphs(1, 1, reinterpret_cast<const uint8_t*>(row), static_cast<std::size_t>(width));
  screen.set_text_colour(text);
  screen.set_background_colour(background);
}

}  // namespace quern
