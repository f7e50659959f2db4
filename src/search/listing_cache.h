// What a session remembers of the directories it has listed, so that a
// later search need not read again a directory that has not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/directory.h"

namespace tovren {

/// Which directory a listing is of (device and file number; on Windows the
/// volume serial and the 128-bit file ID) and its two change stamps, in
/// nanoseconds since the epoch, as read from the open directory.
struct ListingState {
  std::uint64_t device = 0;
  std::uint64_t file_low = 0;
  std::uint64_t file_high = 0;
  std::int64_t modified = 0;  // mtime; LastWriteTime
  std::int64_t changed = 0;   // ctime; ChangeTime

  bool same_directory(const ListingState& other) const {
    return device == other.device && file_low == other.file_low && file_high == other.file_high;
  }
  bool operator==(const ListingState&) const = default;
};

/// Whether stamps read at `began` (the wall clock, nanoseconds since the
/// epoch, read just before the stamps) may stand for the listing that follows:
/// only when both lie more than `margin` in the past, so that no change made
/// while or after the listing is read can leave them as they were. A device
/// whose stamps are not trusted has no margin.
bool stamps_trusted(const ListingState& state, std::int64_t began,
                    std::optional<std::int64_t> margin);

/// One directory's entries, kept whole: names packed one after another,
/// each ended by a NUL, and per entry its place and its type.
class KeptListing {
 public:
  struct Entry {
    std::uint32_t offset;
    std::uint16_t length;
    EntryType type;  // unknown only where asking for it failed
  };

  KeptListing(const ListingState& state, std::string_view names, std::span<const Entry> entries);

  const ListingState& state() const { return state_; }
  std::span<const Entry> entries() const { return {entries_.get(), count_}; }
  /// The entry's name; a NUL follows it, so it may be asked of a directory.
  std::string_view name(const Entry& entry) const {
    return {names_.get() + entry.offset, entry.length};
  }
  bool empty() const { return count_ == 0; }
  /// Memory it holds, as the budget counts it.
  std::size_t bytes() const { return bytes_; }

 private:
  ListingState state_;
  std::unique_ptr<char[]> names_;
  std::unique_ptr<Entry[]> entries_;
  std::size_t count_;
  std::size_t bytes_;
};

/// Gathers a listing as the walk reads it, and the types it asks for; reused
/// from one directory to the next.
class ListingRecorder {
 public:
  /// Forgets what was recorded.
  void clear();
  /// Notes the next listed entry; false when the listing is too large to be
  /// kept (then nothing more is noted).
  bool add(std::string_view name, EntryType type);
  /// Notes the type asked for the `index`-th entry noted.
  void set_type(std::size_t index, EntryType type) { entries_[index].type = type; }
  std::size_t size() const { return entries_.size(); }
  /// A listing of exactly the size it needs, for the directory in `state`.
  std::shared_ptr<const KeptListing> finish(const ListingState& state) const;

 private:
  std::string names_;
  std::vector<KeptListing::Entry> entries_;
  bool overflowed_ = false;
};

/// The wall clock, nanoseconds since the epoch, as file systems stamp with.
std::int64_t wall_clock_now();

/// The listings kept for one session, within a memory budget. A lookup or a
/// keep takes the cache's lock once per directory; what a lookup returns is
/// read without it, by any number of workers.
class ListingCache {
 public:
  using Clock = std::function<std::int64_t()>;

  /// The budget when none is set: enough for a few million entries.
  static constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;

  /// A cache that holds at most `budget` bytes; 0 keeps nothing.
  explicit ListingCache(std::size_t budget = kDefaultBudget, Clock clock = wall_clock_now);

  /// False when the budget is 0: the walk then need record nothing.
  bool enabled() const { return budget_ > 0; }

  /// The clock reading that marks when a directory's reading begins; taken
  /// before its stamps are read.
  std::int64_t now() const { return clock_(); }

  /// Starts a new search: folders not used in it are the first to go when
  /// the budget is reached.
  void begin_search();

  /// The kept listing of the directory that `state` was read from, when one
  /// is kept with the very same identity and stamps; null otherwise.
  std::shared_ptr<const KeptListing> find(const ListingState& state);

  /// Keeps `listing` in place of what was kept for its directory, as long as
  /// the budget allows, after letting go of folders not used in this search.
  /// A listing whose stamps were not trusted when its reading began is not
  /// kept, and drops what was kept for its directory.
  void keep(std::shared_ptr<const KeptListing> listing, std::int64_t began,
            std::optional<std::int64_t> margin);

  /// Forgets what is kept for the directory that `state` was read from.
  void forget(const ListingState& state);

  /// Memory held by what is kept, as the budget counts it.
  std::size_t bytes() const;
  /// How many directories are kept.
  std::size_t size() const;

 private:
  struct Key {
    std::uint64_t device, file_low, file_high;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  using Recency = std::list<Key>;  // most recently used first
  struct Kept {
    std::shared_ptr<const KeptListing> listing;
    Recency::iterator place;
    std::uint64_t search;  // the last search that used it
    std::size_t bytes;
  };

  static Key key_of(const ListingState& state) {
    return {state.device, state.file_low, state.file_high};
  }
  // Under the lock: lets the entry for `key` go.
  void drop(std::unordered_map<Key, Kept, KeyHash>::iterator kept);

  const std::size_t budget_;
  const Clock clock_;
  mutable std::mutex lock_;
  std::unordered_map<Key, Kept, KeyHash> kept_;
  Recency recency_;
  std::size_t bytes_ = 0;
  std::uint64_t search_ = 0;
};

}  // namespace tovren
