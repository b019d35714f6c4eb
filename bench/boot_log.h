#pragma once

#include <cstddef>
#include <string>

namespace quern {

// What a booting Linux board writes on its console, repeated up to size bytes: kernel lines
// with time stamps (some longer than a wide window), systemd's coloured status lines, short
// prompts, all ending in CR LF.
std::string boot_log_text(std::size_t size);

// A mebibyte of it, for the text view's and libvterm's benchmarks, which take it in reads of
// kBootLogRead bytes, as a fast line delivers them.
inline constexpr std::size_t kBootLogRead = 4096;
const std::string& boot_log();

}  // namespace quern
