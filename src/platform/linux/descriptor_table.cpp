#include <sched.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVREN_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOVREN_THREAD_SANITIZER 1
#endif

namespace tovren {

bool detach_descriptor_table() {
#ifdef TOVREN_THREAD_SANITIZER
  // ThreadSanitizer keeps one table of descriptors for the whole process:
  // one number open on two threads at once looks to it like a race.
  return false;
#else
  return ::unshare(CLONE_FILES) == 0;
#endif
}

}  // namespace tovren
