#pragma once

#include <string>

namespace quern {

// The path with symbolic links and dot folders resolved; "" when it leads nowhere, errno then
// saying why. The C library allocates the result: a PATH_MAX buffer of the caller's would take
// 4 KiB of stack for a few bytes, and the stack keeps every page it ever reached resident.
std::string real_path(const std::string& path);

}  // namespace quern
