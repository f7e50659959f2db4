#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/memory_limit.h"

namespace tovren {

void fit_memory_to_limit() {
#ifdef __GLIBC__
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    // The listings a session keeps are many small blocks that every worker
    // makes at once. Growing a pool by 4 MiB, not by the block that needs
    // room, spares most of the address-space changes the workers would
    // otherwise queue for; pages not touched cost no memory.
    ::mallopt(M_TOP_PAD, 4 << 20);
    return;
  }
  // glibc reserves 64 MiB of address space for each thread's pool. The
  // threads allocate little once they run, so one pool costs no speed.
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace tovren
