// The process-wide pool of worker threads that runs every search.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tovren {

/// Twice `processors`, or nullopt when the product does not fit.
std::optional<std::size_t> pool_thread_count(std::size_t processors);

/// The logical processors found and the threads the pool was built with.
struct WorkerPoolSize {
  std::size_t processors;
  std::size_t threads;
};

/// Builds the global pool with twice as many threads as logical processors
/// and waits until all of them run. Each opens in a descriptor table of its
/// own where the system allows (`use_own_descriptor_table`): a descriptor
/// opened on a worker is valid on that worker alone. A failure ends the
/// program with a report.
WorkerPoolSize configure_worker_pool();

/// Runs `work` on the pool while the calling thread, which is no worker,
/// waits for it to finish. Parallel work started inside `work` uses the pool.
/// An exception thrown by `work`, or by any task it waited for, ends the
/// program with a report.
void run_on_worker_pool(const std::function<void()>& work);

}  // namespace tovren
