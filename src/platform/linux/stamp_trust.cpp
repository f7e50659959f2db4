// Which of Linux's file systems stamp a directory on every change of its
// entries, known from the kind fstatfs reports for the open directory.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/directory.h"

namespace tovren {
namespace {

constexpr std::uint32_t kTmpfs = 0x01021994;

// The kind the mount table gives the device of `fd`; empty where not known.
std::string mounted_kind(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    // "id parent major:minor root point options [optional...] - kind source ..."
    const std::size_t start = line.find(' ', line.find(' ') + 1) + 1;
    if (start == 0 || line.compare(start, device.size() + 1, device + " ") != 0) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return {};
    const std::size_t kind = dash + 3;
    return line.substr(kind, line.find(' ', kind) - kind);
  }
  return {};
}

StampTrust trust_of_kind(std::uint32_t kind) {
  switch (kind) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case kTmpfs:      // tmpfs (devtmpfs shares the number: see below)
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0x794C7630:  // overlayfs
    case 0x7366746E:  // NTFS, ntfs3
    case 0x5346544E:  // NTFS, the older driver
      return StampTrust::local;
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE, fuseblk (ntfs-3g among them): its server stamps
      return StampTrust::share;
    default:
      // procfs, sysfs, cgroups, devtmpfs, debugfs and their like change
      // with no stamp; FAT and exFAT keep folder stamps coarse, and not
      // every driver keeps them; what is not known is not trusted.
      return StampTrust::none;
  }
}

}  // namespace

FileSystemTrust Directory::stamp_trust() const {
  struct statfs details;
  int result;
  do {
    result = fd_ < 0 ? -1 : ::fstatfs(fd_, &details);
  } while (result != 0 && fd_ >= 0 && errno == EINTR);
  if (result != 0) return {};
  const auto kind = static_cast<std::uint32_t>(details.f_type);
  // devtmpfs is a tmpfs whose folders the kernel fills as devices come and
  // go; only the mount table tells the two apart.
  if (kind == kTmpfs && mounted_kind(fd_) != "tmpfs") return {};
  return {trust_of_kind(kind)};
}

}  // namespace tovren
