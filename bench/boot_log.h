#pragma once

#include <cstddef>
#include <string>

namespace quern {

// What a booting Linux board writes on its console, repeated up to size bytes: kernel lines
// with time stamps (some longer than a wide window), systemd's coloured status lines, short
// prompts, all ending in CR LF.
std::string boot_log_text(std::size_t size);

}  // namespace quern
