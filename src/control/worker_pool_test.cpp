#include "control/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Tasks handed over run on the pool's threads, each once, and are waited
// for; those threads open descriptors apart from the caller's where the
// system lets a thread have a table of its own.
TEST(WorkerPool, TasksHandedOverRunOnThePoolInTablesOfTheirOwn) {
  configure_worker_pool();
  std::atomic<int> ran{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  std::set<const void*> tables;
  const auto task = [&] {
    ran.fetch_add(1);
    std::lock_guard guard(lock);
    threads.insert(std::this_thread::get_id());
    tables.insert(descriptor_table_mark());
  };
  {
    PoolTasks tasks;
    for (int i = 0; i < 500; ++i) tasks.run(task);
    tasks.wait();
    EXPECT_EQ(ran.load(), 500);
    tasks.run(task);  // and the last, by the end of its scope
  }
  EXPECT_EQ(ran.load(), 501);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "run by the caller";
  bool own = false;
  std::thread([&] { own = use_own_descriptor_table(); }).join();
  if (own) {
    EXPECT_EQ(tables.count(descriptor_table_mark()), 0u) << "a pool thread shares the caller's";
  }
}

}  // namespace
}  // namespace tovren
