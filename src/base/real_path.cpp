/*
 * Resolves a path with realpath, whose allocated result is freed once copied into the string.
 */
#include "base/real_path.h"

#include <stdlib.h>

#include <memory>

namespace quern {

std::string real_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(realpath(path.c_str(), nullptr), &::free);
  if (real == nullptr) return "";
  return real.get();
}

}  // namespace quern
