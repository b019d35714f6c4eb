#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace quern {

// What the program is started with: its words, and the test's environment with the
// terminal and locale settings and the options' additions, as execve takes them.
struct Command {
  std::vector<std::string> words;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

std::unique_ptr<Command> program_command(const RunOptions& options);

}  // namespace quern
