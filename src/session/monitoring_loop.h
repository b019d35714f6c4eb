#pragma once

#include <cstdint>

namespace quern {

// Runs until Q (or a termination signal): takes received bytes, stores, shows and counts
// them, writes the markers and obeys the keys. The capture file and the port are open.
// Storing stops by itself when the stored count comes to max_chars: 0 (or less) is no
// maximum, since the count is past 0 from the first stored byte.
// With end_at_maximum (a run without keys, where storing could never be switched on again)
// reaching the maximum ends the loop as well.
void monitoring_loop(int64_t max_chars, bool end_at_maximum = false);

}  // namespace quern
