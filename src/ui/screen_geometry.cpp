/*
 * Turns a terminal's size into the screen's rows and columns, never fewer than 24 by 80.
 */
#include "ui/screen_geometry.h"

#include <algorithm>

#include "ui/cell_grid.h"

namespace quern {

ScreenGeometry make_geometry(TerminalSize size, ScreenMode mode) {
  ScreenGeometry geometry;
  if (size.rows <= 0 || size.columns <= 0) return geometry;
  geometry.too_small = size.rows < kLeastRows || size.columns < kScreenColumns;
  if (mode == ScreenMode::kFixed) {
    // A terminal of 20 rows still gets 25 here, with too_small set; only exactly 24 shortens the
    // screen.
    geometry.rows = size.rows == kLeastRows ? kLeastRows : kScreenRows;
    return geometry;
  }
  geometry.rows = static_cast<int16_t>(std::clamp(size.rows, int{kLeastRows}, kMaxRows));
  geometry.columns =
      static_cast<int16_t>(std::clamp(size.columns, int{kScreenColumns}, kMaxColumns));
  return geometry;
}

}  // namespace quern
