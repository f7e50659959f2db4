// Whether a file system's directory stamps show every change of its entries.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovren {

/// How far a directory's stamps can be trusted to show a change of its
/// entries, as its file system is known to keep them.
enum class StampTrust : std::uint8_t {
  none,   // not known to stamp every change (FAT, /proc, unknown kinds)
  local,  // stamped on every change with this machine's clock
  share,  // stamped on every change, by a server whose clock may differ
};

/// The stamp trust of one device, with the margin that goes with it.
struct FileSystemTrust {
  StampTrust kind = StampTrust::none;

  /// True when the stamps show every change of the entries.
  bool trusted() const { return kind != StampTrust::none; }

  /// How far in the past both stamps must lie, when a listing's reading
  /// begins, for the listing to be trusted later on: the stamps' granularity
  /// and the lag of the clock that sets them, and on a share the skew
  /// between the server's clock and this machine's. Zero when not trusted.
  std::chrono::nanoseconds margin() const {
    switch (kind) {
      case StampTrust::local:
        return std::chrono::seconds(2);
      case StampTrust::share:
        return std::chrono::minutes(5);
      case StampTrust::none:
        break;
    }
    return std::chrono::nanoseconds(0);
  }

  friend bool operator==(const FileSystemTrust&, const FileSystemTrust&) = default;
};

}  // namespace tovren
