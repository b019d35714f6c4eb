#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/cell_grid.h"
#include "ui/screen_geometry.h"
#include "ui/text_screen.h"

namespace quern {

// Turns the frame the terminal shows into the next one with as few ECMA-48 bytes as it can:
// it remembers what it drew, where the terminal's cursor stands and which colours and
// attributes are set. Rows that are rows of the shown frame moved up are moved by the
// terminal itself (a scrolling window costs a few bytes, not a repaint). It only builds
// bytes; writing them is the caller's business.
class FrameRenderer {
 public:
  // Appends to out the bytes that make the terminal show screen: its cells as UTF-8 (or
  // ASCII stand-ins), clipped to size, the cursor where the screen has it, and a bell when
  // asked for. Only the changed_rows (TextScreen::take_changed_rows since the last frame)
  // are compared with what the terminal shows; by default every row is.
  void render(const TextScreen& screen, TerminalSize size, bool utf8, bool bell, std::string& out);
  void render(const TextScreen& screen, TerminalSize size, bool utf8, bool bell, std::string& out,
              RowSet changed_rows);
  // Forgets what the terminal shows, so that the next frame is drawn whole.
  void invalidate() {
    valid_ = false;
    cursor_shown_ = -1;
    hashes_known_.clear();
  }
  // Appends what gives the terminal back its own colours and a visible cursor.
  void release(std::string& out);

 private:
  struct Rendition {
    uint8_t fg = kTerminalDefault;
    uint8_t bg = kTerminalDefault;
    uint8_t attributes = 0;
    bool operator==(const Rendition&) const = default;
  };

  // The colours and attributes that drawing the cell sets.
  static Rendition rendition_of(const ScreenCell& cell);
  void wipe(const TextScreen& screen, TerminalSize size, bool utf8, std::string& out);
  RowSet move_rows(const TextScreen& screen, int rows, const RowSet& changed_rows, bool wider,
                   std::string& out);
  uint64_t shown_hash(int row);
  void paint_row(const TextScreen& screen, int row, int columns, int terminal_columns, bool utf8,
                 std::string& out);
  void move_to(int row, int column, std::string& out);
  void set_rendition(Rendition wanted, std::string& out);
  void set_cursor_shown(bool shown, std::string& out);
  ScreenCell* shown_row(int row) { return &shown_[static_cast<std::size_t>(row) * shown_columns_]; }

  // What the terminal shows where the screen's cells are, a row of the screen's width each.
  std::vector<ScreenCell> shown_;
  int shown_rows_ = 0;
  int shown_columns_ = 0;
  // A hash of each shown row, valid where hashes_known_ has the row.
  std::vector<uint64_t> shown_hashes_;
  RowSet hashes_known_;
  // move_rows' working rows, kept from frame to frame: a frame allocates nothing.
  std::vector<uint64_t> frame_hashes_;
  std::vector<int> paint_left_;
  bool valid_ = false;
  TerminalSize size_{0, 0};
  bool utf8_ = false;
  uint32_t clears_seen_ = 0;
  // The terminal's cursor, 1-based; 0 when it is not known (after a write into the last
  // column, where terminals differ).
  int row_ = 0;
  int column_ = 0;
  Rendition rendition_;
  int cursor_shown_ = -1;  // -1: not known
};

}  // namespace quern
