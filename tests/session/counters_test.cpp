#include "session/counters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quern {
namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Counting one at a time from anywhere, beyond 32 bits too: no value before the last of the
// allowed counts is a multiple, and the last is one.
TEST(Counters, CountsToNextMultipleStopAtIt) {
  for (int64_t step : {100, 10000}) {
    for (int64_t start : {int64_t{0}, int64_t{1}, int64_t{99}, int64_t{100}, int64_t{12345},
                          int64_t{2147483647}, int64_t{2147483648}, int64_t{4294967295},
                          int64_t{4294967296}, int64_t{4294967396} - 1, int64_t{1} << 40}) {
      SCOPED_TRACE(testing::Message() << "step " << step << " from " << start);
      const int64_t allowed = counts_to_next_multiple(start, step);
      ASSERT_GE(allowed, 1);
      ASSERT_LE(allowed, step);
      for (int64_t i = 1; i < allowed; ++i) ASSERT_NE((start + i) % step, 0) << "at count " << i;
      EXPECT_EQ((start + allowed) % step, 0);
    }
  }
}

// A maximum is reached only from below it; one the count has passed, or stands on, never is.
TEST(Counters, CountsToReachTheMaximum) {
  EXPECT_EQ(counts_to_reach(0, 10000), 10000);
  EXPECT_EQ(counts_to_reach(0, 4294967396), 4294967396) << "not its low 32 bits";
  EXPECT_EQ(counts_to_reach(2147483647, 2147483648), 1);
  EXPECT_EQ(counts_to_reach(10, 3), kNever);
  EXPECT_EQ(counts_to_reach(0, 0), kNever) << "0 is no maximum";
  EXPECT_EQ(counts_to_reach(5, -1), kNever);
}

}  // namespace
}  // namespace quern
