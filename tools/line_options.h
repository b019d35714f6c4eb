#pragma once

#include <string>

namespace quern {

enum class FeedKind { kNone, kFile, kStdin, kGenerate, kSilent };

struct LineOptions {
  std::string link;
  FeedKind feed = FeedKind::kNone;
  std::string file;
  bool repeat = false;
  bool hold = false;
  // 0 means as fast as the line takes it.
  double bytes_per_second = 0;
  int period_ms = 100;
  bool help = false;
};

// Fills options from the command line; on a usage error returns false with the reason.
bool parse_line_options(int argc, char** argv, LineOptions& options, std::string& error);

// Bits one character occupies on the wire for a frame such as "7E1" (start bit included),
// or 0 when the frame is not valid.
double frame_bits(const std::string& frame);

extern const char* const kLineHelp;

}  // namespace quern
