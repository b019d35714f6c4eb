#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/screen_geometry.h"
#include "ui/text_screen.h"

namespace quern {

// Turns the frame the terminal shows into the next one with as few ECMA-48 bytes as it can:
// it remembers what it drew, where the terminal's cursor stands and which colours are set.
// Rows that are rows of the shown frame moved up are moved by the terminal itself (a
// scrolling window costs a few bytes, not a repaint). It only builds bytes; writing them is
// the caller's business.
class FrameRenderer {
 public:
  // Appends to out the bytes that make the terminal show screen: its cells as code page 437
  // glyphs (UTF-8, or ASCII stand-ins), clipped to size, the cursor where the screen has
  // it, and a bell when asked for. Only the changed_rows (TextScreen::take_changed_rows
  // since the last frame) are compared with what the terminal shows; a whole frame
  // compares every row.
  void render(const TextScreen& screen, TerminalSize size, bool utf8, bool bell, std::string& out,
              uint32_t changed_rows = TextScreen::kAllRows);
  // Forgets what the terminal shows, so that the next frame is drawn whole.
  void invalidate() {
    valid_ = false;
    cursor_shown_ = -1;
    hashes_known_ = 0;
  }
  // Appends what gives the terminal back its own colours and a visible cursor.
  void release(std::string& out);

 private:
  static constexpr int kCells = kScreenRows * kScreenColumns;

  void wipe(const TextScreen& screen, TerminalSize size, bool utf8, std::string& out);
  uint32_t move_rows(const TextScreen& screen, int rows, uint32_t changed_rows, bool wider,
                     std::string& out);
  uint64_t shown_hash(int row);
  void paint_row(const TextScreen& screen, int row, int columns, int terminal_columns, bool utf8,
                 std::string& out);
  void move_to(int row, int column, std::string& out);
  void set_colours(uint8_t fg, uint8_t bg, std::string& out);
  void set_cursor_shown(bool shown, std::string& out);

  std::array<ScreenCell, kCells> shown_{};
  // A hash of each shown row, valid where its bit in hashes_known_ is set.
  std::array<uint64_t, kScreenRows> shown_hashes_{};
  uint32_t hashes_known_ = 0;
  bool valid_ = false;
  TerminalSize size_{0, 0};
  bool utf8_ = false;
  uint32_t clears_seen_ = 0;
  // The terminal's cursor, 1-based; 0 when it is not known (after a write into the last
  // column, where terminals differ).
  int row_ = 0;
  int column_ = 0;
  uint8_t fg_ = kTerminalDefault;
  uint8_t bg_ = kTerminalDefault;
  int cursor_shown_ = -1;  // -1: not known
};

}  // namespace quern
