#include "control/worker_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "platform/descriptor_table.h"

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

// The pool's threads open descriptors apart from the caller's where the
// system lets a thread have a table of its own.
TEST(WorkerPool, ThreadsOpenInTablesOfTheirOwn) {
  configure_worker_pool();
  std::mutex lock;
  std::set<std::uint64_t> tables;
  for (int i = 0; i < 50; ++i) {
    run_on_worker_pool([&] {
      std::lock_guard guard(lock);
      tables.insert(descriptor_table_mark());
    });
  }
  bool own = false;
  std::thread([&] { own = use_own_descriptor_table(); }).join();
  if (!own) GTEST_SKIP() << "no thread here has a table of its own";
  EXPECT_EQ(tables.count(descriptor_table_mark()), 0u) << "a pool thread shares the caller's";
}

}  // namespace
}  // namespace tovren
