// Whether a file system's directory stamps show every change of its entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tovren {

/// How far a directory's stamps can be trusted to show a change of its
/// entries, as its file system is known to keep them.
enum class StampTrust : std::uint8_t {
  none,   // not known to stamp every change (FAT, /proc, FUSE, unknown kinds)
  local,  // stamped on every change with this machine's clock
  share,  // stamped on every change, by a server whose clock may differ
};

/// The stamp trust of one mount, with the margin that goes with it.
struct FileSystemTrust {
  StampTrust kind = StampTrust::none;

  /// True when the stamps show every change of the entries.
  bool trusted() const { return kind != StampTrust::none; }

  /// How far apart two stamps of one clock must lie for a change at the
  /// later moment to be sure of a stamp other than the earlier one: the
  /// stamps' granularity (two seconds at the coarsest), and the lag or small
  /// step back of the clock that sets them. On a local disk that clock is
  /// this machine's; on a share it is the server's, and both stamps compared
  /// are the server's. Zero when not trusted.
  std::chrono::nanoseconds margin() const {
    switch (kind) {
      case StampTrust::local:
        return std::chrono::seconds(2);
      case StampTrust::share:
        return std::chrono::seconds(10);
      case StampTrust::none:
        break;
    }
    return std::chrono::nanoseconds(0);
  }

  friend bool operator==(const FileSystemTrust&, const FileSystemTrust&) = default;
};

/// What the system says of the file system an open directory lies on: all
/// its trust is decided from.
struct FileSystemKind {
  std::uint32_t magic = 0;  // Linux: the number fstatfs gives
  // Linux: the type in the mount table ("ext4", "fuse.sshfs", "fuseblk");
  // Windows: the volume's file system ("NTFS", "exFAT").
  std::string name;
  bool remote = false;  // Windows: a network volume
  // Its directories' identities are never those of another mount's, whatever
  // is mounted later: Linux gives a unique mount ID; a Windows volume has a
  // serial number other than 0.
  bool told_apart = true;
};

/// The trust this system's back end gives a file system of `kind`. Decided
/// from `kind` alone, so that every kind can be tried on any machine.
FileSystemTrust trust_of_kind(const FileSystemKind& kind);

}  // namespace tovren
