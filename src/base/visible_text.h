#pragma once

#include <string>
#include <string_view>

// Texts that come from outside (the parameter file, a typed file name, the environment) are
// printed on the user's terminal. Written raw, an escape sequence among them would drive the
// terminal: set its title, move the cursor, answer back; a carriage return would let the
// rest of a message overwrite its start.
namespace quern {

// Whether line feeds stay line feeds: in the parameter file's echo a key may hold one.
enum class LineFeeds : bool { kShown, kKept };

// The text with every byte that a terminal takes as a control shown in caret notation, as
// cat -v shows it: ESC as "^[", the other C0 controls (tab, line feed and carriage return
// among them, unless line feeds are kept) as "^@" ... "^_", DEL as "^?", the C1 controls as
// "M-^@" ... "M-^_", whether a byte 0x80-0x9F or written in UTF-8. UTF-8 characters and every
// other byte stay as they are.
std::string visible_text(std::string_view text, LineFeeds line_feeds = LineFeeds::kShown);

}  // namespace quern
