#pragma once

// What a run without a screen tells whoever reads its standard error (a journal, a job's
// log): one line each, "quern: " and the message. With a screen, standard error shares the
// terminal, where such lines would garble the screen, so they are not written.
namespace quern {

void enable_run_report(bool on);
bool run_report_enabled();
// The formatted line, with its texts from outside (a file name, a device path) shown visibly.
[[gnu::format(printf, 1, 2)]] void run_report(const char* format, ...);

}  // namespace quern
