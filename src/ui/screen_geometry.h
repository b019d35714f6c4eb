#pragma once

#include <cstdint>

// The shape of the text screen, which every part of the console shares: the model, the
// renderer that presents it and the terminal it is presented on.
namespace quern {

inline constexpr int16_t kScreenRows = 25;
inline constexpr int16_t kScreenColumns = 80;

// Stands for the colours the terminal had before the program started (the user's theme).
// It can be saved and restored like a palette colour; restoring it resets the terminal's
// colours instead of naming one.
inline constexpr uint8_t kTerminalDefault = 0xFF;

// The size of the user's terminal, in character cells.
struct TerminalSize {
  int rows;
  int columns;
};

}  // namespace quern
