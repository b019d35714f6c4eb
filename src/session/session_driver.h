#pragma once

#include "session/options.h"

namespace quern {

// The whole run, from the banner to the last message; gives the exit status.
int run_session(const Options& options);

}  // namespace quern
