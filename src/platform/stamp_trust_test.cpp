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
  // Both of a share's stamps compared are its server's: the margin covers
  // their granularity, never the skew between two clocks.
  EXPECT_GE(share.margin(), std::chrono::seconds(2));
  EXPECT_LE(share.margin(), std::chrono::minutes(1));
}

// The decision from what the system says of a file system, for kinds this
// machine may not have mounted.
TEST(StampTrust, DecidedFromTheKindAlone) {
  struct Row {
    const char* what;
    FileSystemKind kind;
    StampTrust trust;
  };
#if defined(__linux__) && !defined(TOVREN_PORTABLE_POSIX)
  const Row rows[] = {
      {"ext4", {0xEF53, "ext4"}, StampTrust::local},
      {"XFS", {0x58465342, "xfs"}, StampTrust::local},
      {"Btrfs", {0x9123683E, "btrfs"}, StampTrust::local},
      {"tmpfs", {0x01021994, "tmpfs"}, StampTrust::local},
      {"devtmpfs", {0x01021994, "devtmpfs"}, StampTrust::none},
      {"tmpfs not found in the table", {0x01021994, ""}, StampTrust::none},
      {"ntfs3", {0x7366746E, "ntfs3"}, StampTrust::local},
      {"NFS", {0x6969, "nfs4"}, StampTrust::share},
      {"CIFS", {0xFF534D42, "cifs"}, StampTrust::share},
      {"SMB2", {0xFE534D42, "smb3"}, StampTrust::share},
      {"sshfs", {0x65735546, "fuse.sshfs"}, StampTrust::share},
      {"FUSE without a subtype", {0x65735546, "fuse"}, StampTrust::none},
      {"fuseblk (exFAT or NTFS)", {0x65735546, "fuseblk"}, StampTrust::none},
      {"fusefat", {0x65735546, "fuse.fusefat"}, StampTrust::none},
      {"exfat-fuse", {0x65735546, "fuse.exfat"}, StampTrust::none},
      {"mergerfs", {0x65735546, "fuse.mergerfs"}, StampTrust::none},
      {"gvfs", {0x65735546, "fuse.gvfsd-fuse"}, StampTrust::none},
      {"rclone", {0x65735546, "fuse.rclone"}, StampTrust::none},
      {"s3fs", {0x65735546, "fuse.s3fs"}, StampTrust::none},
      {"an archive", {0x65735546, "fuse.archivemount"}, StampTrust::none},
      {"sshfs in name only, as a prefix", {0x65735546, "fuse.sshfs2"}, StampTrust::none},
      {"FAT", {0x4D44, "vfat"}, StampTrust::none},
      {"exFAT", {0x2011BAB0, "exfat"}, StampTrust::none},
      {"overlayfs", {0x794C7630, "overlay"}, StampTrust::none},
      {"procfs", {0x9FA0, "proc"}, StampTrust::none},
      {"sysfs", {0x62656572, "sysfs"}, StampTrust::none},
      {"cgroup2", {0x63677270, "cgroup2"}, StampTrust::none},
      {"unknown", {0x12345678, "whatfs"}, StampTrust::none},
      {"ext4 on a kernel with no unique mount ID",
       {0xEF53, "ext4", false, false},
       StampTrust::none},
      {"NFS on a kernel with no unique mount ID", {0x6969, "nfs", false, false}, StampTrust::none},
  };
#elif defined(_WIN32)
  const Row rows[] = {
      {"NTFS", {0, "NTFS"}, StampTrust::local},
      {"ReFS", {0, "ReFS"}, StampTrust::local},
      {"FAT", {0, "FAT"}, StampTrust::none},
      {"FAT32", {0, "FAT32"}, StampTrust::none},
      {"exFAT", {0, "exFAT"}, StampTrust::none},
      {"exFAT on a share", {0, "exFAT", true}, StampTrust::none},
      {"a share", {0, "NTFS", true}, StampTrust::share},
      {"a share of another kind", {0, "Samba", true}, StampTrust::share},
      {"UDF", {0, "UDF"}, StampTrust::none},
      {"unknown", {0, ""}, StampTrust::none},
      // Wine's Unix mounts: "NTFS", serial 0.
      {"NTFS with serial 0", {0, "NTFS", false, false}, StampTrust::none},
      {"a share with serial 0", {0, "NTFS", true, false}, StampTrust::none},
  };
#else
  const Row rows[] = {
      {"anything", {0, "ufs"}, StampTrust::none},
      {"a share", {0, "nfs", true}, StampTrust::none},
  };
#endif
  for (const Row& row : rows) {
    EXPECT_EQ(trust_of_kind(row.kind).kind, row.trust) << row.what;
  }
}

TEST(StampTrust, UnopenedDirectoryIsNotTrusted) {
  Directory directory;
  EXPECT_FALSE(directory.stamp_trust().trusted());
}

#if defined(__linux__) && !defined(TOVREN_PORTABLE_POSIX)
// The kind of file system that holds `path`, as the mount table names it.
std::string mounted_kind(const fs::path& path) {
  const std::string canonical = fs::canonical(path).string();
  std::ifstream table("/proc/self/mountinfo");
  std::string line, kind;
  std::size_t longest = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    const bool below =
        canonical == point || point == "/" ||
        (canonical.compare(0, point.size(), point) == 0 && canonical[point.size()] == '/');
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
      {"ext2", StampTrust::local}, {"ext3", StampTrust::local},       {"ext4", StampTrust::local},
      {"xfs", StampTrust::local},  {"btrfs", StampTrust::local},      {"tmpfs", StampTrust::local},
      {"f2fs", StampTrust::local}, {"zfs", StampTrust::local},        {"ntfs3", StampTrust::local},
      {"nfs", StampTrust::share},  {"nfs4", StampTrust::share},       {"cifs", StampTrust::share},
      {"smb3", StampTrust::share}, {"fuse.sshfs", StampTrust::share},
  };
  const auto found = known.find(kind);
  return found == known.end() ? StampTrust::none : found->second;
}

TEST(StampTrust, FollowsTheKindOfFileSystem) {
  ScratchFolder scratch;
  const fs::path paths[] = {"/proc", "/proc/self", "/sys",         "/sys/fs/cgroup",
                            "/dev",  "/dev/shm",   scratch.root(), fs::current_path()};
  for (const fs::path& path : paths) {
    std::error_code missing;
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
std::wstring volume_kind(const fs::path& path, bool& remote, DWORD& serial) {
  wchar_t root[MAX_PATH] = {};
  wchar_t name[MAX_PATH + 1] = {};
  EXPECT_TRUE(GetVolumePathNameW(path.c_str(), root, MAX_PATH));
  remote = GetDriveTypeW(root) == DRIVE_REMOTE;
  EXPECT_TRUE(
      GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, name, MAX_PATH + 1));
  return name;
}

TEST(StampTrust, FollowsTheKindOfVolume) {
  ScratchFolder scratch;
  bool remote = false;
  DWORD serial = 0;
  const std::wstring kind = volume_kind(scratch.root(), remote, serial);
  const StampTrust expected = serial == 0                          ? StampTrust::none
                              : remote                             ? StampTrust::share
                              : kind == L"NTFS" || kind == L"ReFS" ? StampTrust::local
                                                                   : StampTrust::none;
  EXPECT_EQ(trust_of(scratch.root()).kind, expected);
}
#endif

}  // namespace
}  // namespace tovren
