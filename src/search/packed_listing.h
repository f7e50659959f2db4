// Entries of one directory copied out of its listing, for other workers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"

namespace tovren {

/// A run of entries of one directory, copied out of its listing so that
/// other workers can match them while it is read on. Names are packed in
/// one string, each followed by a NUL, so they can still be asked of the
/// directory.
struct PackedListing {
  // Small, since a folder may hold millions: a run's names fit 32 bits, and
  // a name never outgrows 16.
  struct Entry {
    std::uint32_t offset;
    std::uint16_t length;
    EntryType type;
  };
  std::string names;
  std::vector<Entry> entries;

  /// The name of `entry`, one of this run's.
  std::string_view name(const Entry& entry) const {
    return {names.data() + entry.offset, entry.length};
  }

  /// Copies `entry` in at the end.
  void add(const ListedEntry& entry) {
    entries.push_back({static_cast<std::uint32_t>(names.size()),
                       static_cast<std::uint16_t>(entry.name.size()), entry.type});
    names.append(entry.name);
    names.push_back('\0');
  }
};

/// A run of one directory's entries in memory that another owns: a chunk
/// copied out of a listing, or part of a listing already held whole.
struct ListingRun {
  const char* names = nullptr;  // each name followed by a NUL
  std::span<const PackedListing::Entry> entries;

  /// A run of all of `chunk`.
  static ListingRun of(const PackedListing& chunk) { return {chunk.names.data(), chunk.entries}; }

  /// The name of `entry`, one of this run's.
  std::string_view name(const PackedListing::Entry& entry) const {
    return {names + entry.offset, entry.length};
  }
};

}  // namespace tovren
