// Which of Linux's file systems stamp a directory on every change of its
// entries, known from the kind fstatfs reports for the open directory and
// the type the mount table gives its mount.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/linux/statx.h"

namespace tovren {
namespace {

constexpr std::uint32_t kTmpfs = 0x01021994;
constexpr std::uint32_t kFuse = 0x65735546;  // fuse and fuseblk alike

int statx_of(int fd, unsigned wanted, struct statx& details) {
  return statx_retrying(fd, "", AT_EMPTY_PATH, wanted, details);
}

// The whole of the mount table, empty where it cannot be read. Read with
// plain calls: a stream's first use sets up the locale, which cost more
// than the rest of a small search.
std::string mount_table() {
  std::string table;
  int fd;
  do {
    fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return table;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      table.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return table;
}

// The type the mount table gives the mount of `fd`; empty where not known.
// The open descriptor holds its mount, so its ID is not reused meanwhile.
std::string mounted_kind(int fd) {
  struct statx details;
  if (statx_of(fd, STATX_MNT_ID, details) != 0 || (details.stx_mask & STATX_MNT_ID) == 0) {
    return {};
  }
  const std::string id = std::to_string(details.stx_mnt_id) + " ";
  const std::string table = mount_table();
  std::string_view rest = table;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // "id parent major:minor root point options [optional...] - type source ..."
    if (!line.starts_with(id)) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) return {};
    const std::size_t kind = dash + 3;
    return std::string(line.substr(kind, line.find(' ', kind) - kind));
  }
  return {};
}

// Whether the mount of `fd` has an ID never handed out again.
bool has_unique_mount(int fd) {
  struct statx details;
  return statx_of(fd, STATX_MNT_ID_UNIQUE, details) == 0 &&
         (details.stx_mask & STATX_MNT_ID_UNIQUE) != 0;
}

}  // namespace

FileSystemTrust trust_of_kind(const FileSystemKind& kind) {
  // A listing kept of one mount would be served for another's folder.
  if (!kind.told_apart) return {};
  switch (kind.magic) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0x7366746E:  // NTFS, ntfs3
    case 0x5346544E:  // NTFS, the older driver
      return {StampTrust::local};
    case kTmpfs:
      // devtmpfs shares the number, and the kernel fills its folders as
      // devices come and go.
      return kind.name == "tmpfs" ? FileSystemTrust{StampTrust::local} : FileSystemTrust{};
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
      return {StampTrust::share};
    case kFuse:
      // Each FUSE server stamps as it likes: fixed, zero or copied stamps,
      // folders numbered by lookup, a change on another branch (mergerfs);
      // fuseblk serves exFAT and NTFS alike. sshfs passes on the stamps of
      // the server's own file system.
      return kind.name == "fuse.sshfs" ? FileSystemTrust{StampTrust::share} : FileSystemTrust{};
    default:
      // procfs, sysfs, cgroups, debugfs and their like change with no stamp;
      // FAT (0x4D44) and exFAT (0x2011BAB0) leave folder stamps as they were
      // on a removal or a rename; overlayfs shows the upper folder's stamps
      // over a merged listing; what is not known is not trusted.
      return {};
  }
}

FileSystemTrust Directory::stamp_trust() const {
  if (fd_ < 0) return {};
  check_here();
  struct statfs details;
  int result;
  do {
    result = ::fstatfs(fd_, &details);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {};
  FileSystemKind kind;
  kind.magic = static_cast<std::uint32_t>(details.f_type);
  kind.told_apart = has_unique_mount(fd_);
  // The table is read only where the number alone does not decide, and a
  // mount that cannot be told apart is never trusted, whatever its type.
  if (kind.told_apart && (kind.magic == kTmpfs || kind.magic == kFuse)) {
    kind.name = mounted_kind(fd_);
  }
  return trust_of_kind(kind);
}

}  // namespace tovren
