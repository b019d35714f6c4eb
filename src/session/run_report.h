#pragma once

// What a run without a screen tells whoever reads its standard error (a journal, a job's
// log): one line each, "quern: " and the message. With a screen, standard error shares the
// terminal, where such lines would garble the screen, so they are not written.
//
// Writing never waits: a reader that stops reading must not stop monitoring. Lines that
// standard error does not take at once wait in a bounded queue, which the program's waiter
// watches standard error for; lines beyond it are dropped, counted, and told in a line of
// their own once standard error takes lines again. At the program's end what still waits
// gets half a second to go out.
namespace quern {

void enable_run_report(bool on);
bool run_report_enabled();
// The formatted line, with its texts from outside (a file name, a device path) shown visibly.
[[gnu::format(printf, 1, 2)]] void run_report(const char* format, ...);
// After a wait of the program's waiter: passes on what standard error takes now of the
// lines that wait.
void pass_on_run_report();

}  // namespace quern
