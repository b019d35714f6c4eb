#pragma once

#include <string>
#include <string_view>

// Texts that come from outside (the parameter file, a typed file name, the environment) are
// printed on the user's terminal. Written raw, an escape sequence among them would drive the
// terminal: set its title, move the cursor, answer back.
namespace quern {

// The text with every byte that a terminal takes as a control shown in caret notation, as
// cat -v shows it: ESC as "^[", the other C0 controls but tab, line feed and carriage return
// as "^@" ... "^_", DEL as "^?", the C1 controls 0x80-0x9F as "M-^@" ... "M-^_". Every other
// byte stays as it is.
std::string visible_text(std::string_view text);

}  // namespace quern
