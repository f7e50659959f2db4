/*
 * Checks the split into minutes and seconds at its edges.
 */
#include "session/elapsed_time.h"

#include <gtest/gtest.h>

namespace tovren {
namespace {

TEST(MinutesAndSeconds, DropsTheFractionAndHasNoHours) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds elapsed;
    std::uint64_t minutes, seconds;
  };
  // 59,900 ms must stay at 59 seconds, which rounding would turn into a minute, and a full day
  // must give 1440 minutes, since no hours are split off.
  const Case cases[] = {
      {milliseconds(0), 0, 0},
      {milliseconds(999), 0, 0},
      {milliseconds(59'900), 0, 59},
      {milliseconds(60'000), 1, 0},
      {milliseconds(3'725'900), 62, 5},
      {milliseconds(-5), 0, 0},
      {milliseconds(86'400'000), 1440, 0},
  };
  for (const Case& c : cases) {
    const MinutesSeconds got = minutes_and_seconds(c.elapsed);
    EXPECT_EQ(got.minutes, c.minutes) << c.elapsed.count();
    EXPECT_EQ(got.seconds, c.seconds) << c.elapsed.count();
  }
}

}  // namespace
}  // namespace tovren
