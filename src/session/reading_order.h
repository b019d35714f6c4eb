#pragma once

#include <cstddef>
#include <vector>

namespace quern {

// The order in which the monitoring loop reads the lines of a run, so that the bytes of
// different lines are taken in the order they arrived, as nearly as reads can tell it.
//
// After each wait a round reads every line once, in turn. A line may be left unwatched for a
// while, to take a stream in fewer and larger reads, only while it is the one line that gave
// bytes since the last wait; the others are watched, so that the first byte of any of them
// ends the wait, and the round then reads the unwatched line first: what it holds came before
// that byte, bar the moment between the wake-up and its read, which any reading has. Two lines
// left unwatched together would each gather bytes whose order between them no read could
// tell, so none is while two give bytes.
class ReadingOrder {
 public:
  explicit ReadingOrder(std::size_t lines);

  // Before a wait: the line that may be left unwatched, the only one that gave bytes since
  // the last wait; -1 when none or several did.
  int line_to_leave_unwatched() const { return lines_giving_ == 1 ? last_giving_ : -1; }
  // After the wait: a new round, which reads the unwatched line (-1: none) first, then the
  // others in their order.
  void start_round(int unwatched);
  // The line to read now; -1 once the round has read every line.
  int current() const { return at_ < order_.size() ? order_[at_] : -1; }
  // The current line has given all it had this round: the next one, or -1.
  int next();
  // The line gave bytes.
  void note_bytes(int line);

 private:
  std::vector<int> order_;
  std::size_t at_ = 0;
  std::vector<bool> gave_bytes_;  // since the last wait
  int lines_giving_ = 0;
  int last_giving_ = -1;
};

}  // namespace quern
