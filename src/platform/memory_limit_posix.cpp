#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/memory_limit.h"

namespace tovren {

void fit_memory_to_limit() {
#ifdef __GLIBC__
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // glibc reserves 64 MiB of address space for each thread's pool. The
  // threads allocate little once they run, so one pool costs no speed.
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace tovren
