// The order in which several lines are read, and which one may be left unwatched.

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

TEST(ReadingOrderTest, ARoundReadsEveryLineOnceTheUnwatchedOneFirst) {
  ReadingOrder order(4);
  EXPECT_EQ(round_of(order), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(order.current(), -1) << "the round is over until the next wait";
  EXPECT_EQ(order.next(), -1);
  order.start_round(2);
  EXPECT_EQ(round_of(order), (std::vector<int>{2, 0, 1, 3}));
  order.start_round(-1);
  EXPECT_EQ(round_of(order), (std::vector<int>{0, 1, 2, 3}));
  order.start_round(3);
  EXPECT_EQ(round_of(order), (std::vector<int>{3, 0, 1, 2}));
}

TEST(ReadingOrderTest, OnlyTheOneLineThatGaveBytesMayBeLeftUnwatched) {
  ReadingOrder order(3);
  EXPECT_EQ(order.line_to_leave_unwatched(), -1) << "no line gave bytes";
  order.note_bytes(1);
  order.note_bytes(1);
  EXPECT_EQ(order.line_to_leave_unwatched(), 1);
  order.note_bytes(2);
  EXPECT_EQ(order.line_to_leave_unwatched(), -1) << "two lines gave bytes: both watched";
  order.start_round(-1);
  EXPECT_EQ(order.line_to_leave_unwatched(), -1) << "each wait starts afresh";
  order.note_bytes(0);
  EXPECT_EQ(order.line_to_leave_unwatched(), 0);

  ReadingOrder one(1);
  one.note_bytes(0);
  EXPECT_EQ(one.line_to_leave_unwatched(), 0) << "a single line streams as it always has";
}

}  // namespace
}  // namespace quern
