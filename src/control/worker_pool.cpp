#include "control/worker_pool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/descriptor_table.h"
#include "platform/failure.h"
#include "platform/processor_count.h"

namespace tovren {
namespace {

// How long start-up waits for every pool thread to come up before it calls
// the pool broken.
constexpr std::chrono::seconds kStartDeadline{30};

// Every thread that comes to work in the pool, also one it takes on long
// after start-up, opens in a table of its own before its first task there:
// folders opened and closed by thirty threads at once otherwise queue on the
// one lock of the process's table. A thread started by one that has a table
// of its own shares that one's, and would take a number opened there for
// one of its own.
class OwnTables : public tbb::task_scheduler_observer {
 public:
  OwnTables(tbb::task_arena& arena, OwnTables* before)
      : tbb::task_scheduler_observer(arena), before(before) {
    observe(true);
  }
  void on_scheduler_entry(bool worker) override {
    if (worker) use_own_descriptor_table();
  }

  OwnTables* const before;  // that of a pool built before this one, kept
};

struct Pool {
  std::unique_ptr<tbb::global_control> limit;
  std::unique_ptr<tbb::task_arena> arena;
  // Never let go, nor those of pools built before (tests build several),
  // which their arena detaches as it goes: a worker may still hold on to an
  // observer's note in the arena as the program ends, and letting go of the
  // observer then leaves that note unfreed.
  OwnTables* own_tables = nullptr;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

// The arena reserves no slot for the thread that starts work, so this only
// succeeds when `threads` distinct workers run tasks at the same moment.
bool start_all_threads(tbb::task_arena& arena, std::size_t threads) {
  struct Rendezvous {
    std::atomic<std::size_t> arrived{0};
    std::mutex lock;  // only so that the starting thread misses no wake-up
    std::condition_variable all_came;
  };
  auto meeting = std::make_shared<Rendezvous>();
  for (std::size_t i = 0; i < threads; ++i) {
    arena.enqueue([meeting, threads] {
      std::size_t seen = meeting->arrived.fetch_add(1) + 1;
      if (seen == threads) {
        meeting->arrived.notify_all();
        std::lock_guard guard(meeting->lock);
        meeting->all_came.notify_one();
        return;
      }
      // The workers wait on the counter itself and leave together at one
      // wake-up; handing a lock from one to the next made start-up a chain
      // of thirty wake-ups that cost more than starting the threads.
      while (seen < threads) {
        meeting->arrived.wait(seen);
        seen = meeting->arrived.load();
      }
    });
  }
  std::unique_lock guard(meeting->lock);
  return meeting->all_came.wait_for(guard, kStartDeadline,
                                    [&] { return meeting->arrived.load() >= threads; });
}

}  // namespace

std::optional<std::size_t> pool_thread_count(std::size_t processors) {
  if (processors > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
  return processors * 2;
}

WorkerPoolSize configure_worker_pool() {
  const std::size_t processors = logical_processor_count();
  const std::optional<std::size_t> threads = pool_thread_count(processors);
  if (!threads) fail("the worker thread count overflows");
  if (*threads >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fail("the worker thread count is too large for the pool");
  }
  Pool& p = pool();
  // The pool's threads start one another, where no code of ours can catch
  // the failure of one of them.
  const FailureContext context("cannot build the worker pool");
  bool all_started = false;
  try {
    // The limit counts the thread that starts work too, which never runs any
    // here: one more than the workers wanted.
    p.limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    *threads + 1);
    p.arena = std::make_unique<tbb::task_arena>(static_cast<int>(*threads), 0);
    p.arena->initialize();
    p.own_tables = new OwnTables(*p.arena, p.own_tables);
    all_started = start_all_threads(*p.arena, *threads);
  } catch (...) {
    fail("cannot build the worker pool", std::current_exception());
  }
  if (!all_started) {
    fail("cannot build the worker pool: not all " + std::to_string(*threads) +
         " threads could be started");
  }
  return {processors, *threads};
}

void run_on_worker_pool(const std::function<void()>& work) {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  pool().arena->enqueue([&] {
    // An exception would leave the task, which nothing waits on; the
    // caller reports it instead.
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard guard(lock);
    done = true;
    finished.notify_one();
  });
  std::unique_lock guard(lock);
  finished.wait(guard, [&] { return done; });
  if (failure) fail("the search failed", failure);
}

}  // namespace tovren
