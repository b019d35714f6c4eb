#pragma once

#include <cstdint>

namespace quern {

// Runs until Q (or a termination signal): takes received bytes, stores, shows and counts
// them, writes the markers and obeys the keys. The capture file and the port are open.
void monitoring_loop(int32_t max_chars);

}  // namespace quern
