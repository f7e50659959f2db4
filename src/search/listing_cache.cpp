#include "search/listing_cache.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <utility>

#include "search/mark_filter.h"

namespace tovren {
namespace {

// What keeping one directory costs beyond its names and entries: the
// listing with its shared count and the allocator's header, about 140
// bytes, its share of the table, 96 to 192 bytes as the table fills from
// three eighths to three quarters before it doubles, and what the walk put
// it off in; rounded up, so that memory stays within the budget also when
// every folder kept is empty.
constexpr std::size_t kPerDirectory = 512;
// What noting a folder seen costs: its slot, in a table three eighths to
// three quarters full.
constexpr std::size_t kPerSeen = 256;
// Recording buffers kept for the next folder up to this size; a listing
// larger than this is kept in them rather than copied.
constexpr std::size_t kHeld = std::size_t{256} << 10;
// Budget a shard draws from the shared count at a time, at most.
constexpr std::size_t kDraw = std::size_t{16} << 10;

// The filter of children kept empty: 2^21 bits, 256 KiB, is wrong about
// one in twenty folders that are not empty when 100,000 are.
constexpr unsigned kMarkBits = 21;
constexpr std::size_t kMarkBytes = (std::size_t{1} << kMarkBits) / 8;

// Sets the types `asked` for the entries of `entries` (names in `names`)
// that have none.
void fill_types(const char* names, std::span<KeptListing::Entry> entries,
                KeptListing::Asked asked) {
  if (asked.empty()) return;
  std::unordered_map<std::string_view, std::size_t> untyped;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].type == EntryType::unknown) {
      untyped.emplace(std::string_view(names + entries[i].offset, entries[i].length), i);
    }
  }
  for (const auto& [name, type] : asked) {
    if (const auto found = untyped.find(name); found != untyped.end()) {
      entries[found->second].type = type;
    }
  }
}

bool all_typed(std::span<const KeptListing::Entry> entries) {
  return std::all_of(entries.begin(), entries.end(), [](const KeptListing::Entry& entry) {
    return entry.type != EntryType::unknown;
  });
}

// Fewer put-off listings than this go in on one thread, not on the pool's.
constexpr std::size_t kSettledHere = 2048;
// Fewer than this go in before the walk's end returns; more, after.
constexpr std::size_t kSettledAfter = 256;

// Off the pool (a test's own thread), what is put off is done on the
// calling thread rather than on threads of another pool.
bool on_pool() {
  return tbb::this_task_arena::current_thread_index() >= 0;
}

}  // namespace

struct ListingCache::PutOff {
  // One worker's for one shard: listings to keep, each for the folder it
  // was read from, and folders whose kept listing is to go.
  struct List {
    std::vector<std::shared_ptr<const KeptListing>> kept;
    std::vector<Key> let_go;
  };
  using Lists = std::array<List, kShards>;
  tbb::enumerable_thread_specific<Lists> lists;

  // How many keeps and let-gos wait in all.
  std::size_t size() const {
    std::size_t count = 0;
    for (const Lists& each : lists) {
      for (const List& list : each) count += list.kept.size() + list.let_go.size();
    }
    return count;
  }
};

namespace {

// For `allocate_shared`: the one block it allocates, for the shared count
// and the listing, has `room` bytes more at its end, and `where` is set to
// them before the listing is made.
template <typename T>
struct WithRoom {
  using value_type = T;
  std::size_t room;
  std::byte** where;

  WithRoom(std::size_t room_bytes, std::byte*& room_at) : room(room_bytes), where(&room_at) {}
  template <typename U>
  WithRoom(const WithRoom<U>& other) : room(other.room), where(other.where) {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) >= alignof(KeptListing::Entry));
    auto* block = static_cast<std::byte*>(::operator new(n * sizeof(T) + room));
    *where = block + n * sizeof(T);
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { ::operator delete(block); }
  template <typename U>
  bool operator==(const WithRoom<U>& other) const {
    return where == other.where;
  }
};

}  // namespace

KeptListing::KeptListing(const DirectoryState& state, std::span<const Entry> entries,
                         std::string_view names, std::byte* const& room)
    : state_(state),
      names_(reinterpret_cast<const char*>(room) + entries.size_bytes()),
      entries_(reinterpret_cast<Entry*>(room)),
      count_(static_cast<std::uint32_t>(entries.size())),
      typed_(all_typed(entries)),
      bytes_(kPerDirectory + entries.size_bytes() + names.size()) {
  std::copy(entries.begin(), entries.end(), entries_);
  std::copy(names.begin(), names.end(), reinterpret_cast<char*>(room) + entries.size_bytes());
}

KeptListing::KeptListing(const DirectoryState& state, GrowingBlock<Entry>& entries,
                         GrowingBlock<char>& names)
    : state_(state),
      count_(static_cast<std::uint32_t>(entries.size())),
      bytes_(kPerDirectory + entries.capacity() * sizeof(Entry) + names.capacity()) {
  owned_ = std::make_unique<Owned>(Owned{entries.take(), names.take()});
  entries_ = owned_->entries.get();
  names_ = owned_->names.get();
  typed_ = all_typed(this->entries());
}

std::shared_ptr<const KeptListing> KeptListing::make(const DirectoryState& state,
                                                     GrowingBlock<Entry>& entries,
                                                     GrowingBlock<char>& names) {
  if (names.capacity() > kHeld || entries.capacity() * sizeof(Entry) > kHeld) {
    // Room it will never use is not counted against the budget.
    entries.fit();
    names.fit();
    return std::make_shared<const KeptListing>(state, entries, names);
  }
  return in_one_block(state, std::span<const Entry>(entries.data(), entries.size()),
                      std::string_view(names.data(), names.size()));
}

std::shared_ptr<KeptListing> KeptListing::in_one_block(const DirectoryState& state,
                                                       std::span<const Entry> entries,
                                                       std::string_view names) {
  std::byte* room = nullptr;
  return std::allocate_shared<KeptListing>(
      WithRoom<KeptListing>(entries.size_bytes() + names.size(), room), state, entries, names,
      room);
}

std::shared_ptr<const KeptListing> KeptListing::typed_copy(const KeptListing& listing,
                                                           Asked asked) {
  const std::shared_ptr<KeptListing> copy =
      in_one_block(listing.state_, listing.entries(), listing.names());
  fill_types(copy->names_, std::span<Entry>(copy->entries_, copy->count_), asked);
  copy->typed_ = all_typed(copy->entries());
  return copy;
}

void ListingRecorder::clear(std::size_t limit) {
  // A huge folder's blocks are not held on to for the small ones after it.
  if (names_.capacity() > kHeld) names_.release();
  if (entries_.capacity() * sizeof(KeptListing::Entry) > kHeld) entries_.release();
  names_.clear();
  entries_.clear();
  limit_ = limit;
  overflowed_ = false;
}

bool ListingRecorder::add(std::string_view name, EntryType type) {
  if (overflowed_) return false;
  const std::size_t names = names_.size() + name.size() + 1;
  if (name.size() > std::numeric_limits<std::uint16_t>::max() ||
      names > std::numeric_limits<std::uint32_t>::max() ||
      names + (entries_.size() + 1) * sizeof(KeptListing::Entry) > limit_) {
    overflowed_ = true;
    return false;
  }
  entries_.push_back(
      {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint16_t>(name.size()), type});
  names_.append(name.data(), name.size());
  names_.push_back('\0');
  return true;
}

void ListingRecorder::set_types(KeptListing::Asked asked) {
  if (!overflowed_) fill_types(names_.data(), {entries_.data(), entries_.size()}, asked);
}

std::shared_ptr<const KeptListing> ListingRecorder::finish(const DirectoryState& state) {
  if (overflowed_) return nullptr;
  return KeptListing::make(state, entries_, names_);
}

ListingCache::ListingCache(std::size_t budget, Clock clock)
    : budget_(budget), clock_(std::move(clock)) {
  if (!enabled()) return;
  shards_ = std::make_unique<Shard[]>(kShards);
  put_off_ = std::make_unique<PutOff>();
  mounts_ = std::make_unique<MountNote[]>(kMountNotes);
  // The filter of marks is counted in the budget, where it fits.
  if (kMarkBytes * 4 <= budget_) {
    kept_empty_ = MarkFilter(kMarkBits);
    fixed_bytes_ = kept_empty_.bytes();
    drawn_.store(fixed_bytes_, std::memory_order_relaxed);
  }
  // At most a sixty-fourth of the budget lies unspent in the shards.
  draw_ = std::min(kDraw, budget_ / (kShards * 64));
}

namespace {

std::size_t mount_home(const DirectoryIdentity& identity, std::size_t notes) {
  const std::uint64_t h = (identity.device * 0x9E3779B97F4A7C15ULL) ^ identity.mount;
  return static_cast<std::size_t>((h * 0xBF58476D1CE4E5B9ULL) >> 32) & (notes - 1);
}

}  // namespace

ListingCache::MountNote* ListingCache::probe_mounts(const DirectoryIdentity& identity) {
  if (mounts_ == nullptr) return nullptr;
  // Notes are never let go, so a probe that meets a free one is done.
  for (std::size_t i = mount_home(identity, kMountNotes), n = 0; n < kMountNotes;
       i = (i + 1) % kMountNotes, ++n) {
    MountNote& note = mounts_[i];
    const std::uint64_t held = note.device.load(std::memory_order_acquire);
    if (held == 0 || (held == identity.device + 1 &&
                      note.mount.load(std::memory_order_relaxed) == identity.mount)) {
      return &note;
    }
  }
  return nullptr;
}

ListingCache::MountNote* ListingCache::mount_note(const DirectoryIdentity& identity) {
  MountNote* const note = probe_mounts(identity);
  return note != nullptr && note->device.load(std::memory_order_relaxed) != 0 ? note : nullptr;
}

ListingCache::MountNote* ListingCache::add_mount_note(const DirectoryIdentity& identity,
                                                      FileSystemTrust trust) {
  std::lock_guard guard(mounts_lock_);
  MountNote* const note = probe_mounts(identity);
  if (note != nullptr && note->device.load(std::memory_order_relaxed) == 0) {
    note->kind.store(trust.kind, std::memory_order_relaxed);
    note->mount.store(identity.mount, std::memory_order_relaxed);
    note->device.store(identity.device + 1, std::memory_order_release);
  }
  return note;
}

FileSystemTrust ListingCache::note_trust(const MountNote& note) {
  return FileSystemTrust{note.kind.load(std::memory_order_relaxed)};
}

StampTime ListingCache::newest_stamp(MountNote* note, StampTime changed) {
  if (note == nullptr) return changed;
  const std::int64_t stamp = changed.time_since_epoch().count();
  std::int64_t newest = note->newest.load(std::memory_order_relaxed);
  while (newest < stamp &&
         !note->newest.compare_exchange_weak(newest, stamp, std::memory_order_relaxed)) {
  }
  return StampTime(std::chrono::nanoseconds(std::max(newest, stamp)));
}

void ListingCache::add(Count& count) {
  // Each thread adds to a stripe of its own, chosen once.
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t stripe = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
  count[stripe].value.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t ListingCache::total(const Count& count) {
  std::uint64_t sum = 0;
  for (const CountStripe& stripe : count) sum += stripe.value.load(std::memory_order_relaxed);
  return sum;
}

void ListingCache::begin_search() {
  wait_settled();
  search_.fetch_add(1, std::memory_order_relaxed);
  for (Count* count : {&served_, &read_, &kept_, &dropped_}) {
    for (CountStripe& stripe : *count) stripe.value.store(0, std::memory_order_relaxed);
  }
}

CacheCounts ListingCache::counts() const {
  wait_settled();
  return {total(served_), total(read_), total(kept_), total(dropped_)};
}

std::uint64_t ListingCache::child_mark(const DirectoryIdentity& parent, std::string_view name) {
  std::uint64_t h = identity_hash(parent);
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return h ^ (h >> 32);
}

void ListingCache::note_kept_empty(std::uint64_t mark) {
  kept_empty_.note(mark);
}

bool ListingCache::may_be_kept_empty(std::uint64_t mark) const {
  return kept_empty_.may_hold(mark);
}

std::shared_ptr<const KeptListing> ListingCache::find(const DirectoryState& state,
                                                      StampTime* seen_since) {
  if (!enabled()) return nullptr;
  wait_settled();
  Shard& shard = shard_of(state.identity);
  std::lock_guard guard(shard.lock);
  if (seen_since != nullptr) *seen_since = seen_since_locked(shard, state);
  Kept* const kept = shard.kept.find(state.identity);
  if (kept == nullptr || !may_stand_for(kept->listing->state(), state)) return nullptr;
  add(served_);
  kept->search = search_.load(std::memory_order_relaxed);
  // Never below zero: a listing served twice counts twice.
  std::size_t left = unserved_.load(std::memory_order_relaxed);
  while (left > 0 && !unserved_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return kept->listing;
}

StampTime ListingCache::seen_since(const DirectoryState& state) {
  if (!enabled()) return StampTime::max();
  wait_settled();
  Shard& shard = shard_of(state.identity);
  std::lock_guard guard(shard.lock);
  return seen_since_locked(shard, state);
}

StampTime ListingCache::seen_since_locked(Shard& shard, const DirectoryState& state) {
  const Seen* const seen = shard.seen.find(state.identity);
  return seen != nullptr && seen->stamps == state.stamps ? seen->at : StampTime::max();
}

void ListingCache::note_seen(Shard& shard, const DirectoryState& state, StampTime at) {
  if (Seen* const seen = shard.seen.find(state.identity)) {
    if (seen->stamps != state.stamps) *seen = Seen{state.stamps, at};
    return;
  }
  // Where there is no room it is not noted: that costs a reading more.
  if (!reserve(shard, kPerSeen)) return;
  *shard.seen.insert(state.identity).first = Seen{state.stamps, at};
}

ListingCache::~ListingCache() {
  // Also where the flag is seen down, the task may still hold the lock: it
  // is taken before the cache goes. A failure there no longer matters.
  std::unique_lock guard(settle_lock_);
  settled_.wait(guard, [this] { return !settling_.load(std::memory_order_relaxed); });
}

void ListingCache::begin_walk() {
  if (!enabled()) return;
  wait_settled();
  settle(put_off_->size());  // of a walk that never ended
  unserved_.store(size(), std::memory_order_relaxed);
  walking_.store(true, std::memory_order_relaxed);
}

void ListingCache::end_walk() {
  if (!enabled()) return;
  walking_.store(false, std::memory_order_relaxed);
  const std::size_t put_off = put_off_->size();
  // A little is done sooner here than a thread of the pool wakes.
  if (put_off < kSettledAfter || !on_pool()) {
    settle(put_off);
    return;
  }
  settling_.store(true, std::memory_order_relaxed);
  tbb::this_task_arena::enqueue([this, put_off] {
    std::exception_ptr failure;
    try {
      // Waiting for its shards, this thread takes none of the next search's
      // work, which would wait for this to end.
      tbb::this_task_arena::isolate([this, put_off] { settle(put_off); });
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard guard(settle_lock_);
    settle_failure_ = failure;
    settling_.store(false, std::memory_order_release);
    settled_.notify_all();
  });
}

void ListingCache::wait_settled() const {
  if (!settling_.load(std::memory_order_acquire)) return;
  std::unique_lock guard(settle_lock_);
  settled_.wait(guard, [this] { return !settling_.load(std::memory_order_relaxed); });
  // The caller reports it, as it would a failure of its own.
  if (settle_failure_) std::rethrow_exception(std::exchange(settle_failure_, nullptr));
}

void ListingCache::settle(std::size_t put_off) {
  if (put_off == 0) return;
  // Each shard's lists go in one after another, on a thread of their own:
  // its lock is not met, and its table grows at most once. Those that find
  // no room wait for the end, where room is made for them one at a time:
  // shards making room at once would take each other's, and one that found
  // nothing to let go would end the search's keeping for all.
  std::mutex short_lock;
  std::vector<std::shared_ptr<const KeptListing>> short_of_room;
  const auto settle_shard = [&](std::size_t index) {
    std::size_t listings = 0;
    std::size_t let_go = 0;
    for (const PutOff::Lists& lists : put_off_->lists) {
      listings += lists[index].kept.size();
      let_go += lists[index].let_go.size();
    }
    if (listings + let_go == 0) return;
    {
      // No more than this shard's share of what the budget has room for
      // now: a table grown past what it holds would take memory the budget
      // does not count. Past that share, the table grows as it fills.
      const std::size_t room =
          (budget_ - std::min(budget_, drawn_.load(std::memory_order_relaxed))) / kPerDirectory;
      Shard& shard = shards_[index];
      std::lock_guard guard(shard.lock);
      shard.kept.reserve(shard.kept.size() + std::min(listings, room / kShards));
    }
    // Let-gos after keeps, so that a folder one reading of the walk kept
    // and another let go of is read again; either way, a kept listing only
    // ever stands for its folder as it was read.
    for (PutOff::Lists& lists : put_off_->lists) {
      for (std::shared_ptr<const KeptListing>& listing : lists[index].kept) {
        if (store(listing->state().identity, listing, false)) continue;
        std::lock_guard guard(short_lock);
        short_of_room.push_back(std::move(listing));
      }
    }
    for (PutOff::Lists& lists : put_off_->lists) {
      for (const Key& key : lists[index].let_go) (void)store(key, nullptr, false);
      // Given back whole: thirty workers' lists for every shard, held from
      // one search to the next, would be memory the budget does not count.
      lists[index] = PutOff::List();
    }
  };
  if (put_off < kSettledHere || !on_pool()) {
    for (std::size_t i = 0; i < kShards; ++i) settle_shard(i);
  } else {
    tbb::parallel_for(std::size_t{0}, kShards, settle_shard);
  }
  for (std::shared_ptr<const KeptListing>& listing : short_of_room) {
    const Key key = listing->state().identity;
    (void)store(key, std::move(listing), true);
  }
}

void ListingCache::stop_keeping() {
  keeping_.store(false, std::memory_order_relaxed);
}

bool ListingCache::reserve(Shard& shard, std::size_t size) {
  if (shard.credit < size) {
    const std::size_t need = size - shard.credit;
    // More than is needed where it is there, else just what is needed.
    std::size_t held = drawn_.load(std::memory_order_relaxed);
    std::size_t draw;
    do {
      if (need > budget_ || held > budget_ - need) return false;
      draw = std::max(need, std::min(draw_, budget_ - held));
    } while (!drawn_.compare_exchange_weak(held, held + draw, std::memory_order_relaxed));
    shard.credit += draw;
  }
  shard.credit -= size;
  shard.bytes.store(shard.bytes.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
  return true;
}

void ListingCache::release(Shard& shard, std::size_t size, std::size_t keep) {
  shard.bytes.store(shard.bytes.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
  shard.credit += size;
  if (shard.credit > keep) {
    drawn_.fetch_sub(shard.credit - keep, std::memory_order_relaxed);
    shard.credit = keep;
  }
}

std::size_t ListingCache::bytes() const {
  std::size_t held = fixed_bytes_;
  if (!enabled()) return held;
  wait_settled();
  for (std::size_t i = 0; i < kShards; ++i)
    held += shards_[i].bytes.load(std::memory_order_relaxed);
  return held;
}

bool ListingCache::make_room(std::size_t start, std::size_t size) {
  const std::uint64_t current = search_.load(std::memory_order_relaxed);
  // Once only this search's own folders are left, looking again would scan
  // every table for each folder more: a tree of more folders than the
  // budget holds would take time that grows with their square.
  if (full_in_.load(std::memory_order_relaxed) == current) return false;
  const auto fits_with = [&](std::size_t more) {
    const std::size_t held = drawn_.load(std::memory_order_relaxed);
    return more <= budget_ && held <= budget_ - more;
  };
  // Room for many folders at a time, so that the tables are not scanned
  // once for each.
  const std::size_t wanted = std::min(budget_, std::max(size, budget_ / kShards));
  const auto fits = [&] { return fits_with(wanted); };
  bool let_go = false;
  for (std::size_t i = 0; i < kShards && !fits(); ++i) {
    Shard& shard = shards_[(start + i) % kShards];
    std::vector<Kept> freed;
    std::vector<Seen> unseen;
    std::lock_guard guard(shard.lock);
    // What was only seen goes first: it costs one reading more.
    shard.seen.remove_if(
        [&](const Key&, const Seen&) {
          release(shard, kPerSeen, 0);
          let_go = true;
          return true;
        },
        fits, unseen);
    // This search's own folders stay: once only they are left, nothing
    // more is kept.
    shard.kept.remove_if(
        [&](const Key&, const Kept& kept) {
          if (kept.search == current) return false;
          // All it lets go of goes back, for another shard may need it.
          release(shard, kept.bytes, 0);
          add(dropped_);
          let_go = true;
          return true;
        },
        fits, freed);
    release(shard, 0, 0);
  }
  // Where nothing could go, the room found was only budget that shards
  // had drawn and not spent: it is not looked for again in this search.
  if (!let_go) full_in_.store(current, std::memory_order_relaxed);
  return fits_with(size);
}

void ListingCache::keep(std::shared_ptr<const KeptListing> listing, const Reading& reading,
                        bool listed_whole) {
  if (!enabled()) return;
  const bool trusted = listing != nullptr && may_keep(reading, listed_whole);
  if (!trusted) listing.reset();
  store_or_put_off(reading.state.identity, std::move(listing));
}

void ListingCache::store_or_put_off(const Key& key, std::shared_ptr<const KeptListing> listing) {
  if (walking_.load(std::memory_order_relaxed)) {
    // A listing is kept for the folder it was read from.
    PutOff::List& list = put_off_->lists.local()[shard_index(key)];
    if (listing != nullptr) {
      list.kept.push_back(std::move(listing));
    } else {
      list.let_go.push_back(key);
    }
  } else {
    wait_settled();
    (void)store(key, std::move(listing), true);
  }
}

bool ListingCache::store(const Key& key, std::shared_ptr<const KeptListing> listing,
                         bool may_make_room) {
  const std::size_t index = shard_index(key);
  Shard& shard = shards_[index];
  const std::size_t size = listing != nullptr ? listing->bytes() : 0;
  std::vector<Kept> freed;
  for (bool room_made = false;; room_made = true) {
    {
      std::lock_guard guard(shard.lock);
      if (listing == nullptr || !reserve(shard, size)) {
        // What was kept goes, also when another worker kept it meanwhile.
        drop(shard, key, freed);
        if (listing == nullptr) return true;
      } else {
        const auto [kept, made] = shard.kept.insert(key);
        if (!made) {
          release(shard, kept->bytes, draw_);
          freed.push_back(std::move(*kept));
        }
        *kept = Kept{std::move(listing), search_.load(std::memory_order_relaxed), size};
        add(kept_);
        if (Seen seen; shard.seen.erase(key, seen)) release(shard, kPerSeen, draw_);
        return true;
      }
    }
    if (room_made || !may_make_room || !make_room(index, size)) return false;
  }
}

void ListingCache::add_types(const std::shared_ptr<const KeptListing>& listing,
                             KeptListing::Asked asked) {
  if (asked.empty()) return;
  wait_settled();
  std::shared_ptr<const KeptListing> typed = KeptListing::typed_copy(*listing, asked);
  Shard& shard = shard_of(listing->state().identity);
  std::lock_guard guard(shard.lock);
  Kept* const kept = shard.kept.find(listing->state().identity);
  if (kept != nullptr && kept->listing == listing) {
    typed.swap(kept->listing);  // the old one is freed outside the lock
  }
}

void ListingCache::let_go(const DirectoryState& state, std::optional<StampTime> seen_at) {
  if (!enabled()) return;
  if (!seen_at) {
    store_or_put_off(state.identity, nullptr);
    return;
  }
  wait_settled();
  Shard& shard = shard_of(state.identity);
  std::vector<Kept> freed;
  std::lock_guard guard(shard.lock);
  drop(shard, state.identity, freed);
  if (seen_at) note_seen(shard, state, *seen_at);
}

void ListingCache::drop(Shard& shard, const Key& key, std::vector<Kept>& freed) {
  Kept kept;
  if (!shard.kept.erase(key, kept)) return;
  add(dropped_);
  release(shard, kept.bytes, draw_);
  freed.push_back(std::move(kept));
}

std::size_t ListingCache::size() const {
  if (!enabled()) return 0;
  wait_settled();
  std::size_t count = 0;
  for (std::size_t i = 0; i < kShards; ++i) {
    std::lock_guard guard(shards_[i].lock);
    count += shards_[i].kept.size();
  }
  return count;
}

}  // namespace tovren
