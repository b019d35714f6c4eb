#pragma once

#include <memory>
#include <string>

#include "output_drain.h"
#include "pty_pair.h"
#include "ui/terminal.h"

namespace quern {

// What every benchmark runs on, set up once per process as the session driver would: the
// console on a pty as its terminal (output drained), presenting frames, and COM1 open on the
// slave of a second pty, the serial line.
struct BenchRig {
  PtyPair line;
  PtyPair terminal_pty;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<OutputDrain> drain;
  std::string directory;  // for capture files
  bool ready = false;
  std::string error;

  std::string file(const char* name) const { return directory + "/" + name; }
};

BenchRig& bench_rig();

// Puts bytes into the line and waits until the serial service may take them: what a pass
// finds once the device has something again.
bool refill_line(BenchRig& rig, const std::string& bytes);

}  // namespace quern
