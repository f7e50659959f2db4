// The state of a directory on Linux, through statx: a share (NFS, SMB, FUSE)
// answers a plain fstat from attributes it cached up to a minute ago, while
// forcing the sync asks its server, and costs nothing on a local disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/directory.h"
#include "platform/linux/statx.h"

namespace tovren {
namespace {

constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME;

StampTime stamp_time(const struct statx_timestamp& t) {
  return StampTime(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

}  // namespace

bool Directory::read_state_at(int fd, const char* path, int flags, DirectoryState& state) {
  struct statx details;
  const int result =
      statx_retrying(fd, path, flags | AT_STATX_FORCE_SYNC, kWanted | STATX_MNT_ID_UNIQUE, details);
  if (result != 0 || (details.stx_mask & kWanted) != kWanted || !S_ISDIR(details.stx_mode)) {
    return false;
  }
  state.identity.device = makedev(details.stx_dev_major, details.stx_dev_minor);
  state.identity.high = 0;
  state.identity.low = details.stx_ino;
  // An older kernel gives none; its mounts are then not trusted at all.
  state.identity.mount = (details.stx_mask & STATX_MNT_ID_UNIQUE) != 0 ? details.stx_mnt_id : 0;
  state.encrypted = (details.stx_attributes & STATX_ATTR_ENCRYPTED) != 0;
  state.stamps.modified = stamp_time(details.stx_mtime);
  state.stamps.changed = stamp_time(details.stx_ctime);
  return true;
}

bool Directory::read_state(DirectoryState& state) const {
  if (fd_ < 0) return false;
  check_here();
  return read_state_at(fd_, "", AT_EMPTY_PATH, state);
}

}  // namespace tovren
