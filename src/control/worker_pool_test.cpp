#include "control/worker_pool.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/processor_count.h"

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

TEST(WorkerPool, ProcessorCountIsTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(logical_processor_count(), static_cast<std::size_t>(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace tovren
