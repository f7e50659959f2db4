#include "search/listing_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace tovren {
namespace {

// What keeping one directory costs beyond its names and entries: the map's
// and the recency list's nodes, the shared count, the listing itself and the
// allocator's headers; rounded up.
constexpr std::size_t kPerDirectory = 256;
// And what a mark of an empty child costs: the set's node and bucket.
constexpr std::size_t kPerMark = 32;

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

}  // namespace

bool stamps_trusted(const DirectoryState& state, StampTime began, FileSystemTrust trust) {
  if (!trust.trusted()) return false;
  const StampTime settled = began - trust.margin();
  return state.stamps.modified < settled && state.stamps.changed < settled;
}

KeptListing::KeptListing(const DirectoryState& state, std::string_view names,
                         std::span<const Entry> entries)
    : state_(state),
      names_(std::make_unique_for_overwrite<char[]>(names.size())),
      names_size_(names.size()),
      entries_(std::make_unique_for_overwrite<Entry[]>(entries.size())),
      count_(entries.size()),
      bytes_(kPerDirectory + names.size() + entries.size() * sizeof(Entry)) {
  if (!names.empty()) std::memcpy(names_.get(), names.data(), names.size());
  if (!entries.empty()) std::memcpy(entries_.get(), entries.data(), entries.size_bytes());
  typed_ = all_typed(entries);
}

KeptListing::KeptListing(const KeptListing& listing, Asked asked)
    : KeptListing(listing.state_, std::string_view(listing.names_.get(), listing.names_size_),
                  listing.entries()) {
  fill_types(names_.get(), {entries_.get(), count_}, asked);
  typed_ = all_typed(entries());
}

void ListingRecorder::clear(std::size_t limit) {
  // A huge folder's buffers are not held on to for the small ones after it.
  constexpr std::size_t kHeld = std::size_t{1} << 20;
  if (names_.capacity() > kHeld) std::string().swap(names_);
  if (entries_.capacity() * sizeof(KeptListing::Entry) > kHeld) {
    std::vector<KeptListing::Entry>().swap(entries_);
  }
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
  names_.append(name);
  names_.push_back('\0');
  return true;
}

void ListingRecorder::set_types(KeptListing::Asked asked) {
  if (!overflowed_) fill_types(names_.data(), entries_, asked);
}

std::shared_ptr<const KeptListing> ListingRecorder::finish(const DirectoryState& state) const {
  if (overflowed_) return nullptr;
  return std::make_shared<const KeptListing>(state, names_, entries_);
}

std::size_t ListingCache::KeyHash::operator()(const Key& key) const {
  // Inode numbers run in sequence: mixed, so that buckets fill evenly.
  std::uint64_t h = key.low * 0x9E3779B97F4A7C15ULL;
  h ^= (key.high + (key.device << 1)) * 0xC2B2AE3D27D4EB4FULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

ListingCache::ListingCache(std::size_t budget, Clock clock)
    : budget_(budget), clock_(std::move(clock)) {}

void ListingCache::begin_search() {
  std::lock_guard guard(lock_);
  ++search_;
}

std::shared_ptr<const KeptListing> ListingCache::find(const DirectoryState& state) {
  if (!enabled()) return nullptr;
  std::lock_guard guard(lock_);
  const auto kept = kept_.find(state.identity);
  if (kept == kept_.end() || !(kept->second.listing->state() == state)) return nullptr;
  kept->second.search = search_;
  recency_.splice(recency_.begin(), recency_, kept->second.place);
  return kept->second.listing;
}

void ListingCache::keep(std::shared_ptr<const KeptListing> listing, StampTime began,
                        FileSystemTrust trust) {
  if (!enabled() || listing == nullptr) return;
  const bool trusted = stamps_trusted(listing->state(), began, trust);
  const std::size_t size = listing->bytes();
  // The old listing is freed outside the lock.
  std::shared_ptr<const KeptListing> old;
  std::lock_guard guard(lock_);
  const Key key = listing->state().identity;
  if (const auto kept = kept_.find(key); kept != kept_.end()) {
    old = std::move(kept->second.listing);
    drop(kept);
  }
  if (!trusted) return;
  // Folders of earlier searches make room; this search's own stay, and once
  // only they are left, nothing more is kept.
  while (bytes_ + size > budget_ && !recency_.empty()) {
    const auto last = kept_.find(recency_.back());
    if (last->second.search == search_) break;
    drop(last);
  }
  if (bytes_ + size > budget_) return;
  recency_.push_front(key);
  kept_.emplace(key, Kept{std::move(listing), recency_.begin(), search_, size});
  bytes_ += size;
}

void ListingCache::add_types(const std::shared_ptr<const KeptListing>& listing,
                             KeptListing::Asked asked) {
  if (asked.empty()) return;
  auto typed = std::make_shared<const KeptListing>(*listing, asked);
  std::lock_guard guard(lock_);
  const auto kept = kept_.find(listing->state().identity);
  if (kept != kept_.end() && kept->second.listing == listing) {
    typed.swap(kept->second.listing);  // the old one is freed outside the lock
  }
}

void ListingCache::forget(const DirectoryState& state) {
  std::shared_ptr<const KeptListing> old;
  std::lock_guard guard(lock_);
  if (const auto kept = kept_.find(state.identity); kept != kept_.end()) {
    old = std::move(kept->second.listing);
    drop(kept);
  }
}

std::uint64_t ListingCache::child_mark(const DirectoryIdentity& parent, std::string_view name) {
  std::uint64_t h = KeyHash{}(parent);
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return h;
}

void ListingCache::note_kept_empty(std::uint64_t mark) {
  std::lock_guard guard(lock_);
  if (bytes_ + kPerMark > budget_) return;
  if (kept_empty_.insert(mark).second) bytes_ += kPerMark;
}

bool ListingCache::may_be_kept_empty(std::uint64_t mark) const {
  std::lock_guard guard(lock_);
  return kept_empty_.count(mark) != 0;
}

void ListingCache::drop(std::unordered_map<Key, Kept, KeyHash>::iterator kept) {
  bytes_ -= kept->second.bytes;
  recency_.erase(kept->second.place);
  kept_.erase(kept);
}

std::size_t ListingCache::bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::size_t ListingCache::size() const {
  std::lock_guard guard(lock_);
  return kept_.size();
}

}  // namespace tovren
