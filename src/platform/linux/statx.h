// What the Linux back end asks statx, in one place.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

// Linux 6.8 and later: a mount's ID that is never handed out again, where
// the older one (and device numbers) are, once the mount is gone.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace tovren {

/// statx of `path` inside `fd`, begun again when a signal interrupts it.
inline int statx_retrying(int fd, const char* path, int flags, unsigned wanted,
                          struct statx& details) {
  int result;
  do {
    result = ::statx(fd, path, flags, wanted, &details);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace tovren
