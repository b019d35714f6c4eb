#pragma once

#include <ctime>
#include <random>
#include <string>

namespace quern {

// An environmental instrument's output: one line per reading, values drifting slowly, and
// now and then a status line. The same sequence of values every run.
class ReadingGenerator {
 public:
  // The line for a reading taken at the given wall-clock time, ending in CR LF.
  std::string next_line(const timespec& when);

 private:
  double drift(double value, double step, double low, double high);

  std::mt19937 random_{20261222};
  unsigned count_ = 0;
  double t1_ = 21.43;
  double t2_offset_ = -0.04;
  double pressure_ = 1013.2;
  double humidity_ = 45.1;
};

}  // namespace quern
