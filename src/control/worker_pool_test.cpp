#include "control/worker_pool.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovren {
namespace {

TEST(WorkerPool, ThreadCountIsTwiceTheProcessorsOrAnOverflow) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(pool_thread_count(1), 2u);
  EXPECT_EQ(pool_thread_count(8), 16u);
  EXPECT_EQ(pool_thread_count(kMax / 2), kMax - 1);
  EXPECT_EQ(pool_thread_count(kMax / 2 + 1), std::nullopt);
  EXPECT_EQ(pool_thread_count(kMax), std::nullopt);
}

}  // namespace
}  // namespace tovren
