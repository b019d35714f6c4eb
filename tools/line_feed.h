#pragma once

#include <memory>
#include <string>

#include "line_options.h"

namespace quern {

enum class Pull { kData, kWait, kEnd, kFailed };

// What a feed waiting for more is waiting for: a readable descriptor, a time, or both.
struct PullWait {
  int fd = -1;
  int timeout_ms = -1;
};

// The virtual line's feed: where the bytes that go down the line come from (a file,
// standard input, the generator, or silence).
class Feed {
 public:
  virtual ~Feed() = default;
  // kData appends bytes to out; kWait fills wait; kFailed leaves the reason in error.
  virtual Pull pull(std::string& out, PullWait& wait, std::string& error) = 0;
  // Feeding goes on after a pause without a reader.
  virtual void resume() {}
};

// Gives nullptr with the reason when the feed cannot be set up.
std::unique_ptr<Feed> make_feed(const LineOptions& options, std::string& error);

// Monotonic time in nanoseconds.
long long monotonic_ns();

}  // namespace quern
