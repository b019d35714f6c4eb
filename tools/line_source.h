#pragma once

#include <memory>
#include <string>

#include "line_options.h"

namespace quern {

enum class Pull { kData, kWait, kEnd, kFailed };

// What a source waiting for more is waiting for: a readable descriptor, a time, or both.
struct PullWait {
  int fd = -1;
  int timeout_ms = -1;
};

// Where the bytes that go down the line come from.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // kData appends bytes to out; kWait fills wait; kFailed leaves the reason in error.
  virtual Pull pull(std::string& out, PullWait& wait, std::string& error) = 0;
  // Feeding goes on after a pause without a reader.
  virtual void resume() {}
};

// Gives nullptr with the reason when the source cannot be set up.
std::unique_ptr<LineSource> make_line_source(const LineOptions& options, std::string& error);

// Monotonic time in nanoseconds.
long long monotonic_ns();

}  // namespace quern
