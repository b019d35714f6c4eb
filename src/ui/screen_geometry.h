#pragma once

#include <cstdint>

// The shape of the text screen, which every part of the console shares: the model, the
// renderer that presents it and the terminal it is presented on.
namespace quern {

// The fixed screen's size.
inline constexpr int16_t kScreenRows = 25;
inline constexpr int16_t kScreenColumns = 80;
// The least a terminal must have: on 24 rows the message row shares the keys row.
inline constexpr int16_t kLeastRows = 24;

// Stands for the colours the terminal had before the program started (the user's theme).
// It can be saved and restored like a palette colour; restoring it resets the terminal's
// colours instead of naming one.
inline constexpr uint8_t kTerminalDefault = 0xFF;

// The size of the user's terminal, in character cells; 0 where it is not known.
struct TerminalSize {
  int rows;
  int columns;
};

// The fixed 80-column screen at the terminal's top left, or every row and column the
// terminal has.
enum class ScreenMode : uint8_t { kFixed, kWholeTerminal };

// Where the screen's rows stand for a terminal of some size: the header (rows 1-8) and the
// window from row 9 on are the same on every screen; the rule, the keys row and the message
// row close it at the bottom.
struct ScreenGeometry {
  int16_t rows = kScreenRows;
  int16_t columns = kScreenColumns;
  // The terminal is smaller than the screen needs: it shows a notice over row 1.
  bool too_small = false;

  // The receive window's rows.
  static constexpr int16_t kWindowFirstRow = 9;
  int16_t window_last_row() const {
    return static_cast<int16_t>(rows > kLeastRows ? rows - 3 : rows - 2);
  }
  int16_t window_rows() const {
    return static_cast<int16_t>(window_last_row() - kWindowFirstRow + 1);
  }
  int16_t keys_rule_row() const { return static_cast<int16_t>(window_last_row() + 1); }
  int16_t keys_row() const { return static_cast<int16_t>(window_last_row() + 2); }
  // The last row; on a screen of kLeastRows it is the keys row, whose key line a message
  // covers while it stands.
  int16_t message_row() const { return rows; }
  bool message_shares_keys_row() const { return message_row() == keys_row(); }

  bool operator==(const ScreenGeometry&) const = default;
};

// The geometry for a terminal of the size. The fixed screen is 80x25, or 80x24 on a terminal
// of 24 rows; the whole terminal is its own size, within the screen's limits. A size not
// known (no terminal) gives the fixed screen's.
ScreenGeometry make_geometry(TerminalSize size, ScreenMode mode);

}  // namespace quern
