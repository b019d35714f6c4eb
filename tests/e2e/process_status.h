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

// Waits up to timeout for the child pid to end, keeping how it ended in status (where it stays
// once known); gives status.
inline std::optional<ExitStatus> wait_for_exit(pid_t pid, std::optional<ExitStatus>& status,
                                               std::string_view what, milliseconds timeout) {
  wait_until(
      [&] {
        int raw = 0;
        if (!status && waitpid(pid, &raw, WNOHANG) == pid) status = decode_wait_status(raw);
        return status.has_value();
      },
      std::string(what) + " to end", timeout);
  return status;
}

}  // namespace quern
