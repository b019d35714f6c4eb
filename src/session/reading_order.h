#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quern {

// The order in which the monitoring loop reads the lines of a run with several, so that the
// bytes of different lines are taken in the order they arrived, as nearly as reads can tell
// it. Every line is watched all the time and read as soon as it has bytes: none is left
// unwatched to gather a stream into fewer reads, since what it gathered could not be put in
// order with the bytes of the others.
//
// After each wait a round reads every line once, in turn. Where several have bytes at once
// (the loop was held up while they came), which came first no read can tell; the order goes
// by what is likeliest. A line whose last bytes stopped inside a line of text is read first:
// it was sending when it was read, and goes on at once, where a line that ended its line may
// have been silent since. Among the others the line that gave bytes least recently comes
// first: its bytes may have waited the longest, and in a conversation the line that spoke
// last is the one being answered.
class ReadingOrder {
 public:
  explicit ReadingOrder(std::size_t lines);

  // After a wait: a new round.
  void start_round();
  // The line to read now; -1 once the round has read every line.
  int current() const { return at_ < order_.size() ? order_[at_] : -1; }
  // The current line has given all it had this round: the next one, or -1.
  int next();
  // The line gave bytes; ended_line: the last of them ended a line of text (a LF).
  void note_bytes(int line, bool ended_line);

 private:
  std::vector<int> order_;
  std::size_t at_ = 0;
  // When each line last gave bytes, counted in the bytes' pieces (0: never), and whether
  // they ended inside a line of text.
  std::vector<uint64_t> gave_at_;
  std::vector<bool> in_line_;
  uint64_t pieces_ = 0;
};

}  // namespace quern
