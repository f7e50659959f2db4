// The process-wide pool of worker threads that runs every search.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tovren {

/// Twice `processors`, or nullopt when the product does not fit.
std::optional<std::size_t> pool_thread_count(std::size_t processors);

/// Builds the global pool with twice as many threads as logical processors,
/// waits until all of them run, and prints the thread-count line when
/// `announce`. A failure ends the program with a report.
void configure_worker_pool(bool announce = true);

/// Runs `work` on the pool while the calling thread, which is no worker,
/// waits for it to finish. Parallel work started inside `work` uses the pool.
void run_on_worker_pool(const std::function<void()>& work);

}  // namespace tovren
