/*
 * Checks the trust and margin given to directory stamps, first on plain FileSystemTrust values and
 * then on real folders. trust_of opens a folder through Directory and reads back its answer, which
 * the tests compare with an expectation found by another route: the mount table on Linux, the
 * volume calls on Windows. For the portable POSIX back end the expected answer is simply none.
 */
#include "platform/stamp_trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/directory.h"
#include "platform/testing/scratch_folder.h"
#include "platform/testing/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovren {
namespace {

namespace fs = std::filesystem;

// EXPECT, since a function that returns a value cannot hold an ASSERT. After a failed open
// stamp_trust() is still asked, but the test has already failed.
FileSystemTrust trust_of(const fs::path& folder) {
  Directory directory;
  EXPECT_TRUE(directory.open(utf8(folder), true)) << folder;
  return directory.stamp_trust();
}

TEST(StampTrust, MarginsFollowWhoStamps) {
  const FileSystemTrust none{StampTrust::none};
  const FileSystemTrust local{StampTrust::local};
  const FileSystemTrust share{StampTrust::share};
  EXPECT_FALSE(none.trusted());
  EXPECT_TRUE(local.trusted());
  EXPECT_TRUE(share.trusted());
  EXPECT_EQ(none.margin().count(), 0);
  // A local clock lags by a tick and its stamps are fine; a server's clock
  // may be minutes off this machine's.
  EXPECT_GE(local.margin(), std::chrono::seconds(1));
  EXPECT_LE(local.margin(), std::chrono::seconds(10));
  EXPECT_GE(share.margin(), std::chrono::minutes(2));
}

TEST(StampTrust, UnopenedDirectoryIsNotTrusted) {
  Directory directory;
  EXPECT_FALSE(directory.stamp_trust().trusted());
}

#if defined(__linux__) && !defined(TOVREN_PORTABLE_POSIX)
// The kind of file system that holds `path`, as the mount table names it.
std::string mounted_kind(const fs::path& path) {
  // Mount points are listed as resolved paths, so links are followed first; /proc/self is one.
  // canonical throws on a missing path, so the caller checks beforehand.
  const std::string canonical = fs::canonical(path).string();
  std::ifstream table("/proc/self/mountinfo");
  std::string line, kind;
  std::size_t longest = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    // A varying number of optional fields ends with a lone "-", and the type comes next. In "25 1
    // 8:1 / /dev/shm rw shared:4 - tmpfs tmpfs rw" the loop passes over rw and shared:4.
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    // The slash test keeps /dev from claiming /devices while it still holds /dev/shm. The root has
    // its own case because no second slash follows it.
    const bool below =
        canonical == point || point == "/" ||
        (canonical.compare(0, point.size(), point) == 0 && canonical[point.size()] == '/');
    // The deepest mount point wins: for /dev/shm, a match of length 8 beats /dev with 4. On a tie
    // the later line wins, as a later mount covers an earlier one at the same point.
    if (below && point.size() >= longest) {
      longest = point.size();
      kind = type;
    }
  }
  return kind;
}

// What each kind of file system is known to do with its folder stamps.
StampTrust expected_trust(const std::string& kind) {
  static const std::map<std::string, StampTrust> known = {
      {"ext2", StampTrust::local},  {"ext3", StampTrust::local},  {"ext4", StampTrust::local},
      {"xfs", StampTrust::local},   {"btrfs", StampTrust::local}, {"tmpfs", StampTrust::local},
      {"f2fs", StampTrust::local},  {"zfs", StampTrust::local},   {"overlay", StampTrust::local},
      {"ntfs3", StampTrust::local}, {"nfs", StampTrust::share},   {"nfs4", StampTrust::share},
      {"cifs", StampTrust::share},  {"smb3", StampTrust::share},  {"fuseblk", StampTrust::share},
  };
  if (kind.rfind("fuse", 0) == 0) return StampTrust::share;
  const auto found = known.find(kind);
  return found == known.end() ? StampTrust::none : found->second;
}

TEST(StampTrust, FollowsTheKindOfFileSystem) {
  ScratchFolder scratch;
  const fs::path paths[] = {"/proc", "/proc/self", "/sys",         "/sys/fs/cgroup",
                            "/dev",  "/dev/shm",   scratch.root(), fs::current_path()};
  for (const fs::path& path : paths) {
    std::error_code missing;
    // Some of these folders may be absent, as in a container; the error code keeps that from
    // throwing.
    if (!fs::is_directory(path, missing)) continue;
    const std::string kind = mounted_kind(path);
    SCOPED_TRACE(path.string() + " on " + kind);
    EXPECT_EQ(trust_of(path).kind, expected_trust(kind));
  }
  // Whatever else they are mounted as, these are never trusted.
  EXPECT_FALSE(trust_of("/proc").trusted());
  EXPECT_FALSE(trust_of("/sys").trusted());
}
#elif !defined(_WIN32)
TEST(StampTrust, NoKindKnownToThePortableBackEnd) {
  ScratchFolder scratch;
  EXPECT_FALSE(trust_of(scratch.root()).trusted());
  EXPECT_FALSE(trust_of(fs::current_path()).trusted());
}
#endif

#ifdef _WIN32
// What Windows says of the volume that holds `path`.
std::wstring volume_kind(const fs::path& path, bool& remote) {
  wchar_t root[MAX_PATH] = {};
  wchar_t name[MAX_PATH + 1] = {};
  EXPECT_TRUE(GetVolumePathNameW(path.c_str(), root, MAX_PATH));
  remote = GetDriveTypeW(root) == DRIVE_REMOTE;
  EXPECT_TRUE(
      GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1));
  return name;
}

TEST(StampTrust, FollowsTheKindOfVolume) {
  ScratchFolder scratch;
  bool remote = false;
  const std::wstring kind = volume_kind(scratch.root(), remote);
  // Remoteness is asked first, because a network volume can also report itself as NTFS.
  const StampTrust expected = remote                               ? StampTrust::share
                              : kind == L"NTFS" || kind == L"ReFS" ? StampTrust::local
                                                                   : StampTrust::none;
  EXPECT_EQ(trust_of(scratch.root()).kind, expected);
}
#endif

}  // namespace
}  // namespace tovren
