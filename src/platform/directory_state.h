// What a directory is and when it last changed, read from an open handle, so
// that a listing kept from an earlier walk can be known to be still whole.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovren {

/// A file time to the nanosecond on the clock files are stamped with: the
/// system clock, counted from 1970-01-01 UTC on every system.
using StampTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

/// The present on the clock that stamps files here, for comparing with a
/// `StampTime` read from a local directory.
inline StampTime stamp_clock_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

/// The object a directory is, whatever its path: two handles with equal
/// identities are open on the same directory (or on one made anew where an
/// old one was, which the stamps then tell apart).
struct DirectoryIdentity {
  std::uint64_t device = 0;  // the device number; on Windows the volume serial
  std::uint64_t high = 0;    // Windows: the upper half of the 128-bit file ID
  std::uint64_t low = 0;     // the inode; on Windows the lower half of the file ID
  // The mount the directory was reached through, where the system names one
  // that is never reused; 0 where it does not. Device numbers and inodes are
  // handed out again once a file system is unmounted.
  std::uint64_t mount = 0;

  friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
};

/// The two stamps that a file system sets when an entry of the directory is
/// added, removed or renamed: the modification time, which anyone allowed to
/// may set back, and the status-change time, which moves with that too.
/// On Windows: LastWriteTime and ChangeTime.
struct DirectoryStamps {
  StampTime modified{};
  StampTime changed{};

  friend bool operator==(const DirectoryStamps&, const DirectoryStamps&) = default;
};

/// A directory's identity and stamps, read together.
struct DirectoryState {
  DirectoryIdentity identity;
  DirectoryStamps stamps;
  // Its names are encrypted (Linux's fscrypt): they read otherwise once a
  // key is added or removed, and no stamp moves.
  bool encrypted = false;

  friend bool operator==(const DirectoryState&, const DirectoryState&) = default;
};

}  // namespace tovren
