#pragma once

#include <sys/wait.h>

#include "harness.h"

namespace quern {

inline ExitStatus decode_wait_status(int status) {
  ExitStatus result;
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace quern
