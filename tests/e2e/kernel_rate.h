#pragma once

#include <cstdint>
#include <optional>

namespace quern {

// The output rate of the terminal behind fd in bits per second, as the kernel keeps it (any
// rate, not only the fixed termios speeds); nothing when it cannot be read.
std::optional<uint32_t> kernel_line_rate(int fd);

}  // namespace quern
