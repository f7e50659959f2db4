/*
 * Reads a directory's identity (device and inode) and its modified and changed times, through its
 * open descriptor or by name relative to a base. Both ways build the result in one helper, and
 * `state` is written only on success.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>

#include "platform/directory.h"

namespace tovren {
namespace {

StampTime stamp_time(const timespec& t) {
  return StampTime(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

DirectoryState state_from(const struct stat& st) {
  DirectoryState state;
  state.identity.device = static_cast<std::uint64_t>(st.st_dev);
  state.identity.low = static_cast<std::uint64_t>(st.st_ino);
#ifdef __APPLE__
  state.stamps.modified = stamp_time(st.st_mtimespec);
  state.stamps.changed = stamp_time(st.st_ctimespec);
#else
  state.stamps.modified = stamp_time(st.st_mtim);
  state.stamps.changed = stamp_time(st.st_ctim);
#endif
  return state;
}

}  // namespace

bool Directory::read_state(DirectoryState& state) const {
  struct stat st;
  if (fd_ < 0) return false;
  check_here();
  if (::fstat(fd_, &st) != 0) return false;
  state = state_from(st);
  return true;
}

bool Directory::read_state_at(int base, const char* path, int flags, DirectoryState& state) {
  struct stat st;
  // With AT_SYMLINK_NOFOLLOW in `flags` a link is examined itself, so it fails the directory test
  // even when it leads to a directory.
  if (::fstatat(base, path, &st, flags) != 0 || !S_ISDIR(st.st_mode)) return false;
  state = state_from(st);
  return true;
}

}  // namespace tovren
