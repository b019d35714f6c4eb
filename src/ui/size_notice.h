#pragma once

#include "ui/screen_geometry.h"
#include "ui/text_screen.h"

namespace quern {

// Whether the terminal shows less than the whole 80x25 screen. An unknown size (0) counts
// as whole, as the renderer takes it.
bool too_small(TerminalSize size);

// Writes over row 1 of screen, in the screen's colours and within the columns the terminal
// shows, that the terminal is too small: what is clipped (row 25's messages among it) would
// otherwise go unseen without a word. The cursor stays where it is.
void draw_size_notice(TextScreen& screen, TerminalSize size);

}  // namespace quern
