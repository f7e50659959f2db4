// What a session remembers of the directories it has listed, so that a
// later search need not read again a directory that has not changed.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/directory_state.h"
#include "platform/stamp_trust.h"
#include "search/growing_block.h"
#include "search/identity_table.h"
#include "search/keeping_rule.h"
#include "search/mark_filter.h"
#include "search/packed_listing.h"

namespace tovren {

/// One directory's entries, kept whole, packed as the walk packs a run of
/// them; an entry's type is unknown where the listing gave none and the walk
/// has not asked.
class KeptListing {
 public:
  using Entry = PackedListing::Entry;

  /// Types the walk asked for, by name, for entries listed without one.
  using Asked = std::span<const std::pair<std::string, EntryType>>;

  /// The listing of the directory in `state` with `entries`, whose names
  /// are in `names`: a small one copied into the block that holds the
  /// listing itself, one allocation in all; a large one taking the blocks,
  /// left empty.
  static std::shared_ptr<const KeptListing> make(const DirectoryState& state,
                                                 GrowingBlock<Entry>& entries,
                                                 GrowingBlock<char>& names);

  /// A copy of `listing` with the types in `asked` filled in.
  static std::shared_ptr<const KeptListing> typed_copy(const KeptListing& listing, Asked asked);

  // Through `make` and `typed_copy` only: `room`, set once the block is
  // allocated, is where its entries and then its names go.
  KeptListing(const DirectoryState& state, std::span<const Entry> entries, std::string_view names,
              std::byte* const& room);
  KeptListing(const DirectoryState& state, GrowingBlock<Entry>& entries, GrowingBlock<char>& names);
  KeptListing(const KeptListing&) = delete;
  KeptListing& operator=(const KeptListing&) = delete;

 private:
  // Every name with its NUL, packed in the order of the entries.
  std::string_view names() const {
    if (count_ == 0) return {names_, 0};
    const Entry& last = entries_[count_ - 1];
    return {names_, last.offset + std::size_t{last.length} + 1};
  }
  // A copy of `entries` and `names`, with the listing, in one block.
  static std::shared_ptr<KeptListing> in_one_block(const DirectoryState& state,
                                                   std::span<const Entry> entries,
                                                   std::string_view names);

 public:
  const DirectoryState& state() const { return state_; }
  std::span<const Entry> entries() const { return {entries_, count_}; }
  /// The entry's name; a NUL follows it, so it may be asked of a directory.
  std::string_view name(const Entry& entry) const { return {names_ + entry.offset, entry.length}; }
  bool empty() const { return count_ == 0; }
  /// At most `count` entries from the `from`th on, in place.
  ListingRun run(std::size_t from, std::size_t count) const {
    return {names_, entries().subspan(from, std::min(count, count_ - from))};
  }
  /// Whether every entry has its type.
  bool typed() const { return typed_; }
  /// Memory it holds, as the budget counts it.
  std::size_t bytes() const { return bytes_; }

 private:
  // Kept as small as it goes: a session may keep a million of them.
  DirectoryState state_;
  struct Owned {
    std::unique_ptr<Entry, FreeBlock> entries;
    std::unique_ptr<char, FreeBlock> names;
  };
  std::unique_ptr<Owned> owned_;  // a large listing's blocks; null in one block
  const char* names_;             // each name ended by a NUL
  Entry* entries_;
  std::uint32_t count_;  // of entries; a listing's names fit 32 bits, so do they
  bool typed_;
  std::size_t bytes_;
};

/// Gathers a listing as the walk reads it, and the types it asks for; reused
/// from one directory to the next.
class ListingRecorder {
 public:
  /// Forgets what was recorded; listings of more than `limit` bytes will
  /// not be recorded.
  void clear(std::size_t limit = SIZE_MAX);
  /// Notes the next listed entry; false when the listing is too large to be
  /// kept (then nothing more is noted).
  bool add(std::string_view name, EntryType type);
  /// Notes the types asked for entries listed without one, by name.
  void set_types(KeptListing::Asked asked);
  std::size_t size() const { return entries_.size(); }
  /// The listing recorded, for the directory in `state`; null when it was
  /// too large. A small one is copied at the size it needs; a large one takes
  /// the recorder's blocks rather than a second copy of itself.
  std::shared_ptr<const KeptListing> finish(const DirectoryState& state);

 private:
  GrowingBlock<KeptListing::Entry> entries_;
  GrowingBlock<char> names_;  // each name followed by a NUL
  std::size_t limit_ = SIZE_MAX;
  bool overflowed_ = false;
};

/// What the cache did in one search, counted in folders: listings served
/// from memory, read from the disk, kept, and let go (changed, no longer
/// trusted, or to make room).
struct CacheCounts {
  std::uint64_t served = 0;
  std::uint64_t read = 0;
  std::uint64_t kept = 0;
  std::uint64_t dropped = 0;
};

/// The listings kept for one session, within a memory budget. The kept
/// listings are spread over shards, each with a lock of its own, so that a
/// lookup or a keep takes one little-contended lock once per directory;
/// what a lookup returns is read without any, by any number of workers.
class ListingCache {
 public:
  using Clock = std::function<StampTime()>;

  /// The budget when none is set: enough for a few million entries.
  static constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;

  /// A cache that holds at most `budget` bytes; 0 keeps nothing.
  explicit ListingCache(std::size_t budget = kDefaultBudget, Clock clock = stamp_clock_now);
  ~ListingCache();
  ListingCache(const ListingCache&) = delete;
  ListingCache& operator=(const ListingCache&) = delete;

  /// False when the budget is 0: the walk then need record nothing.
  bool enabled() const { return budget_ > 0; }
  std::size_t budget() const { return budget_; }

  /// The clock reading that marks when a directory's reading begins; taken
  /// before its stamps are read.
  StampTime now() const { return clock_(); }

  /// What the cache notes of one mount: the trust of its stamps and the
  /// newest status-change stamp read there. Written once, read without a
  /// lock.
  struct MountNote;

  /// The trust of the stamps of the mount `identity` lies on: `ask()` the
  /// first time, what it said after that. `note` is set to what the cache
  /// notes of that mount, or null where it has no room for more mounts.
  template <typename Ask>
  FileSystemTrust trust_of(const DirectoryIdentity& identity, Ask ask, MountNote*& note) {
    note = mount_note(identity);
    if (note != nullptr) return note_trust(*note);
    const FileSystemTrust trust = ask();
    note = add_mount_note(identity, trust);
    return trust;
  }

  /// The newest status-change stamp read on the mount of `note`, `changed`
  /// (just read there) included; `changed` alone where `note` is null.
  static StampTime newest_stamp(MountNote* note, StampTime changed);

  /// When this machine's clock (read just after the stamps) first showed
  /// the folder of `state` as it is now, on a reading not kept; the latest
  /// moment there is when never.
  StampTime seen_since(const DirectoryState& state);

  /// A short mark of the entry `name` of the directory `parent`, for
  /// `note_kept_empty` and `may_be_kept_empty`.
  static std::uint64_t child_mark(const DirectoryIdentity& parent, std::string_view name);

  /// Notes that the listing of the child that `mark` stands for was kept
  /// empty, so that a later walk may read its state by name rather than open
  /// it.
  void note_kept_empty(std::uint64_t mark);

  /// Whether the child that `mark` stands for may have an empty listing
  /// kept: never false when it has, sometimes true when it has not, which
  /// only costs one question more. Takes no lock.
  bool may_be_kept_empty(std::uint64_t mark) const;

  /// Starts a new search: folders not used in it are the first to go when
  /// the budget is reached. Its counts start at 0.
  void begin_search();

  /// The kept listing of the directory that `state` was read from, when one
  /// kept may stand for it (`may_stand_for`); null otherwise. Where
  /// `seen_since` is given, it is also set as `seen_since(state)` would,
  /// under the same lock.
  std::shared_ptr<const KeptListing> find(const DirectoryState& state,
                                          StampTime* seen_since = nullptr);

  /// Counts a folder read from the disk rather than served.
  void note_read() { add(read_); }

  /// Keeps `listing`, the listing that followed `reading`, in place of what
  /// was kept for its directory, where `may_keep` allows and the budget
  /// does, after letting go of folders not used in this search. Otherwise
  /// what was kept for its directory goes. During a walk this is done when
  /// the walk ends.
  void keep(std::shared_ptr<const KeptListing> listing, const Reading& reading, bool listed_whole);

  /// Puts a copy of `listing`, kept earlier, with the types `asked` since
  /// filled in, in its place, unless it has been replaced meanwhile.
  void add_types(const std::shared_ptr<const KeptListing>& listing, KeptListing::Asked asked);

  /// Forgets what is kept for the directory that `state` was read from. With
  /// `seen_at`, notes under the same lock that it was read as it is at that
  /// moment, unless it was already seen so, as the budget allows. Without
  /// it, during a walk, this is done when the walk ends.
  void let_go(const DirectoryState& state, std::optional<StampTime> seen_at = std::nullopt);

  /// Starts a walk, which opens each folder once: its lookups go on only
  /// until as many listings have been served as are kept now. A session's
  /// first search then looks up only what its depth decision kept, and a
  /// lookup left out only reads a folder afresh.
  void begin_walk();
  /// The walk has ended: what it kept and let go of is done, shard by shard
  /// on the pool's threads where called from one of them. There, a walk
  /// that put off much has it done after this returns, while its results
  /// are shown; whatever looks at or changes what is kept waits for it.
  void end_walk();
  /// Whether a lookup of this walk may still find a listing.
  bool may_find() const { return unserved_.load(std::memory_order_relaxed) > 0; }

  /// From now on nothing more is kept: for a last search.
  void stop_keeping();
  /// Whether what is read may still be kept.
  bool keeping() const { return keeping_.load(std::memory_order_relaxed); }

  /// What this cache did since its search began.
  CacheCounts counts() const;

  /// Memory held by what is kept, as the budget counts it.
  std::size_t bytes() const;
  /// How many directories are kept.
  std::size_t size() const;

 private:
  using Key = DirectoryIdentity;
  struct Kept {
    std::shared_ptr<const KeptListing> listing;
    std::uint64_t search = 0;  // the last search that used it
    std::size_t bytes = 0;
  };
  // A folder seen on a share and not kept, and when.
  struct Seen {
    DirectoryStamps stamps;
    StampTime at{};
  };
  // A cache line each, so that workers on different shards do not meet.
  struct alignas(64) Shard {
    std::mutex lock;
    IdentityTable<Kept> kept;
    IdentityTable<Seen> seen;
    std::atomic<std::size_t> bytes{0};  // what it holds; written under the lock
    // Budget drawn for it and not yet spent, so that a keep rarely touches
    // the one count every worker shares.
    std::size_t credit = 0;
  };
  static constexpr std::size_t kShards = 64;

  // Mounts are found by hashing into this many notes; past them, the trust
  // of the rest is asked each time.
  static constexpr std::size_t kMountNotes = 256;

 public:
  struct MountNote {
    // 0 while free; the device number plus one once written, after `mount`
    // and `kind`.
    std::atomic<std::uint64_t> device{0};
    std::atomic<std::uint64_t> mount{0};
    std::atomic<StampTrust> kind{StampTrust::none};
    std::atomic<std::int64_t> newest{std::numeric_limits<std::int64_t>::min()};  // nanoseconds
  };

 private:
  // A count that many workers add to, spread over cache lines so that
  // they rarely meet.
  struct alignas(64) CountStripe {
    std::atomic<std::uint64_t> value{0};
  };
  static constexpr std::size_t kStripes = 16;
  using Count = CountStripe[kStripes];

  static std::size_t shard_index(const Key& key) { return identity_hash(key) % kShards; }
  Shard& shard_of(const Key& key) { return shards_[shard_index(key)]; }
  // The note of the mount `identity` lies on, else the free one where it
  // would go; null when there is neither.
  MountNote* probe_mounts(const DirectoryIdentity& identity);
  MountNote* mount_note(const DirectoryIdentity& identity);
  MountNote* add_mount_note(const DirectoryIdentity& identity, FileSystemTrust trust);
  static FileSystemTrust note_trust(const MountNote& note);
  static void add(Count& count);
  static std::uint64_t total(const Count& count);
  // Under `shard`'s lock: notes that the folder of `state` was read as it is
  // at `at`, unless it was already seen so, as the budget allows.
  void note_seen(Shard& shard, const DirectoryState& state, StampTime at);
  // Under `shard`'s lock: as `seen_since`.
  static StampTime seen_since_locked(Shard& shard, const DirectoryState& state);
  // Under `shard`'s lock: counts `size` bytes in, unless that would pass
  // the budget.
  bool reserve(Shard& shard, std::size_t size);
  // Under `shard`'s lock: gives back the budget of `size` bytes let go, and
  // what it holds unspent beyond `keep`.
  void release(Shard& shard, std::size_t size, std::size_t keep);
  // Lets go of folders not used in this search, a shard at a time, until
  // `size` more bytes fit; false when they do not.
  bool make_room(std::size_t start, std::size_t size);
  // Keeps `listing` for `key`, as `keep` does one the rule let be kept,
  // letting go of others to make room only where `may_make_room`; with
  // null, lets go of what is kept for `key`. False when there was no room.
  bool store(const Key& key, std::shared_ptr<const KeptListing> listing, bool may_make_room);
  // As `store`, where no walk runs; during one, put off until it ends.
  void store_or_put_off(const Key& key, std::shared_ptr<const KeptListing> listing);
  // Does what the walk put off, `put_off` keeps and let-gos in all.
  void settle(std::size_t put_off);
  // Returns once what the last walk put off is done.
  void wait_settled() const;
  // Under `shard`'s lock: lets what is kept for `key` go; it is moved to
  // `freed`, to be freed once the lock is given back.
  void drop(Shard& shard, const Key& key, std::vector<Kept>& freed);

  const std::size_t budget_;
  const Clock clock_;
  std::unique_ptr<Shard[]> shards_;
  std::size_t fixed_bytes_ = 0;        // the filter's
  std::size_t draw_ = 0;               // budget a shard draws at a time
  std::atomic<std::size_t> drawn_{0};  // budget drawn by the shards, spent or not
  std::atomic<std::uint64_t> search_{0};
  // The search in which nothing but its own folders was left to let go.
  std::atomic<std::uint64_t> full_in_{0};
  std::atomic<bool> keeping_{true};
  std::atomic<std::size_t> unserved_{0};  // kept listings not yet served in this walk
  std::mutex mounts_lock_;                // taken only to write a note
  std::unique_ptr<MountNote[]> mounts_;
  MarkFilter kept_empty_;  // children that may be kept empty
  // While a walk runs, workers put what they keep or let go here, each in
  // lists of its own, rather than wait for one another at a shard's lock.
  std::atomic<bool> walking_{false};
  struct PutOff;
  std::unique_ptr<PutOff> put_off_;
  // While what a walk put off is done on the pool, after the walk.
  std::atomic<bool> settling_{false};
  mutable std::mutex settle_lock_;
  mutable std::condition_variable settled_;
  mutable std::exception_ptr settle_failure_;
  Count served_, read_, kept_, dropped_;
};

}  // namespace tovren
