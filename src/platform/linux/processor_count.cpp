/*
 * Counts the processors the calling thread may run on, or else those online, and never gives 0.
 */
#include "platform/processor_count.h"

#include <sched.h>
#include <unistd.h>

namespace tovren {

std::size_t logical_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  // Reached, for one, where the kernel's mask is wider than the fixed-size set.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace tovren
