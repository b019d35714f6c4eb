#include "session/run_report.h"

#include <cstdarg>
#include <cstdio>

#include "base/visible_text.h"

namespace quern {
namespace {
bool enabled = false;
}

void enable_run_report(bool on) { enabled = on; }

bool run_report_enabled() { return enabled; }

void run_report(const char* format, ...) {
  if (!enabled) return;
  // Formatted whole first, so that the line goes out in one write even when standard error
  // is unbuffered and shared with other writers.
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "quern: %s\n", visible_text(line).c_str());
  std::fflush(stderr);
}

}  // namespace quern
