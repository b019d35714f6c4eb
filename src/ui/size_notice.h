#pragma once

#include "ui/screen_geometry.h"
#include "ui/text_screen.h"

namespace quern {

// Writes over row 1 of screen, in the screen's colours and within the columns the terminal
// shows, that the terminal is too small for it: what is clipped (the message row among it)
// would otherwise go unseen without a word. The cursor stays where it is.
void draw_size_notice(TextScreen& screen, TerminalSize size);

}  // namespace quern
