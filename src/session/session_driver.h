#pragma once

#include "session/options.h"

namespace quern {

// The exit statuses, one for each way a run can end that a script must tell apart. A
// termination signal ends a run with a screen by that signal, one without a screen with
// kExitDone: for a service, that is how it is stopped.
inline constexpr int kExitDone = 0;           // Q, --until matched, the maximum stored
inline constexpr int kExitCaptureFailed = 1;  // not opened, not all stored, reader gone
inline constexpr int kExitRefused = 2;        // a usage error, no terminal, the port refused
inline constexpr int kExitFailPattern = 3;    // a --fail pattern matched
inline constexpr int kExitTimeout = 4;        // --timeout ran out
inline constexpr int kExitIdle = 5;           // --idle ran out

// The whole run, from the banner to the last message; gives the exit status.
int run_session(const Options& options);

}  // namespace quern
