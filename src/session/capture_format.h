#pragma once

#include <cstdint>

namespace quern {

// How the capture file holds what was received.
enum class CaptureFormat : uint8_t {
  kQuern,  // DOS text: every line feed as CR LF, the markers framed by line breaks
  kText,   // lines of text ending with LF, control sequences left out, markers as lines
  kRaw,    // exactly the bytes received, nothing added
};

}  // namespace quern
