#pragma once

#include "ui/ecma48_parser.h"
#include "ui/screen_cell.h"

namespace quern {

// Carries out SGR (CSI ... m) on the pen that a device's text is drawn with: attributes, the
// ANSI colours and their bright forms, 256 colours and direct colours (shown as the nearest
// of the 256). plain is the pen SGR 0 goes back to, whose colours 39 and 49 name: the
// terminal's own for the text view, a line's colour for the view of several lines. A colour
// given incompletely ends the sequence there.
void select_graphic_rendition(ScreenCell& pen, const Ecma48Sequence& sequence,
                              const ScreenCell& plain = {});

}  // namespace quern
