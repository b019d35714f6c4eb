#pragma once

namespace quern {

// The whole run, from the banner to the last message; gives the exit status.
int run_session();

}  // namespace quern
