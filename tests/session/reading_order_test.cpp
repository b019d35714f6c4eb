// The order in which several lines are read.

#include "session/reading_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace quern {
namespace {

std::vector<int> round_of(ReadingOrder& order) {
  std::vector<int> lines;
  for (int line = order.current(); line >= 0; line = order.next()) lines.push_back(line);
  return lines;
}

TEST(ReadingOrderTest, ARoundReadsEveryLineOnceTheLongestSilentFirst) {
  ReadingOrder order(4);
  EXPECT_EQ(round_of(order), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(order.current(), -1) << "the round is over until the next wait";
  EXPECT_EQ(order.next(), -1);
  order.note_bytes(0, true);
  order.note_bytes(2, true);
  order.start_round();
  EXPECT_EQ(round_of(order), (std::vector<int>{1, 3, 0, 2})) << "lines that never spoke first";
  // A conversation: the line that answered last is read after the one it answered.
  order.note_bytes(1, true);
  order.note_bytes(3, true);
  order.note_bytes(1, true);
  order.start_round();
  EXPECT_EQ(round_of(order), (std::vector<int>{0, 2, 3, 1}));
}

// A line cut off inside a line of text goes on sending: what it has now began before what a
// line that had ended its line sends next.
TEST(ReadingOrderTest, ALineStoppedInsideALineOfTextIsReadFirst) {
  ReadingOrder order(3);
  order.note_bytes(0, true);   // REQ 1 CR LF
  order.note_bytes(1, false);  // ANS
  order.start_round();
  EXPECT_EQ(round_of(order), (std::vector<int>{1, 2, 0}));
  order.note_bytes(1, true);  // the rest of the answer, CR LF
  order.start_round();
  EXPECT_EQ(round_of(order), (std::vector<int>{2, 0, 1}));
}

}  // namespace
}  // namespace quern
