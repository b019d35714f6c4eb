#include "session/counters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quern {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Around zero, both sides of the wrap and in between: counting one at a time, no value
// before the last of the allowed counts is a multiple, and the last is one unless the count
// stopped at the wrap.
TEST(Counters, CountsToNextMultipleStopAtItOrAtTheWrap) {
  for (int32_t step : {100, 10000}) {
    for (int32_t start : {0, 1, 99, 100, 101, -1, -99, -100, -150, 12345, kMax, kMax - 1, kMax - 47,
                          kMax - 48, kMax - 10005, kMin, kMin + 47, kMin + 48}) {
      SCOPED_TRACE(testing::Message() << "step " << step << " from " << start);
      const int32_t allowed = counts_to_next_multiple(start, step);
      ASSERT_GE(allowed, 1);
      int32_t counter = start;
      for (int32_t i = 1; i < allowed; ++i) {
        counter = counted_on(counter, 1);
        ASSERT_NE(counter % step, 0) << "a multiple passed at count " << i;
      }
      counter = counted_on(counter, 1);
      EXPECT_EQ(counted_on(start, allowed), counter);
      EXPECT_TRUE(counter % step == 0 || counter == kMax || counter == kMin)
          << "stopped at " << counter;
    }
  }
}

TEST(Counters, CountsToReachWrapAround) {
  EXPECT_EQ(counts_to_reach(0, 10000), 10000);
  EXPECT_EQ(counts_to_reach(10, 3), 4294967289);
  EXPECT_EQ(counts_to_reach(kMax, kMin), 1);
  EXPECT_EQ(counts_to_reach(-1, 0), 1);
  EXPECT_EQ(counts_to_reach(5, 5), int64_t{1} << 32) << "reached again only after a full turn";
}

}  // namespace
}  // namespace quern
