// How the walk puts work on the pool, and how it gives up.
#pragma once

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cstddef>
#include <exception>
#include <utility>

#include "platform/failure.h"

namespace tovren {

/// Runs `work` as a task of `group`. oneTBB counts a task in its group
/// before it allocates it, so a group whose run failed for want of memory
/// could never be waited for: the failure ends the program here.
template <typename Work>
void run_in(tbb::task_group& group, Work&& work) {
  try {
    group.run(std::forward<Work>(work));
  } catch (...) {
    fail("the search failed", std::current_exception());
  }
}

/// Runs `visit(i)` for every i below `count` on the pool's workers. Only the
/// tasks of this loop run on a thread while it waits, so a wait inside a
/// walk never starts an unrelated walk on top of it.
template <typename Visit>
void for_each_index(std::size_t count, Visit&& visit) {
  tbb::this_task_arena::isolate(
      [&] { tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { visit(i); }); });
}

/// Ends the program when even one directory at a time cannot be opened: a
/// search that went on would give a short result as if it were whole.
[[noreturn]] inline void fail_for_want_of_descriptors() {
  fail("too few file descriptors or too little memory to open one more folder");
}

}  // namespace tovren
