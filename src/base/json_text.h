#pragma once

#include <string>
#include <string_view>

// Texts for a program that reads JSON (RFC 8259): a script that picks a board by its serial
// number from quern --list --json.
namespace quern {

// The text as a JSON string, quotes included. Quotes and backslashes are escaped, every
// control (C0, DEL and C1, which a terminal would obey were the output shown) written as
// \u00XX, and bytes that are no UTF-8 (a device's own strings may hold anything) as U+FFFD,
// so that the result is valid UTF-8 and valid JSON whatever it is given.
std::string json_string(std::string_view text);

}  // namespace quern
