#include "search/listing_cache.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

namespace tovren {
namespace {

// What keeping one directory costs beyond its names and entries: the map's
// and the recency list's nodes, the shared count, the listing itself and the
// allocator's headers; rounded up.
constexpr std::size_t kPerDirectory = 256;

}  // namespace

bool stamps_trusted(const ListingState& state, std::int64_t began,
                    std::optional<std::int64_t> margin) {
  if (!margin) return false;
  // Written so that stamps far in the future or the past cannot overflow.
  const auto settled = [&](std::int64_t stamp) {
    return stamp<began&& static_cast<std::uint64_t>(began) -
                 static_cast<std::uint64_t>(stamp)> static_cast<std::uint64_t>(*margin);
  };
  return settled(state.modified) && settled(state.changed);
}

KeptListing::KeptListing(const ListingState& state, std::string_view names,
                         std::span<const Entry> entries)
    : state_(state),
      names_(std::make_unique_for_overwrite<char[]>(names.size())),
      entries_(std::make_unique_for_overwrite<Entry[]>(entries.size())),
      count_(entries.size()),
      bytes_(kPerDirectory + names.size() + entries.size() * sizeof(Entry)) {
  if (!names.empty()) std::memcpy(names_.get(), names.data(), names.size());
  if (!entries.empty()) std::memcpy(entries_.get(), entries.data(), entries.size_bytes());
}

void ListingRecorder::clear() {
  names_.clear();
  entries_.clear();
  overflowed_ = false;
}

bool ListingRecorder::add(std::string_view name, EntryType type) {
  if (overflowed_) return false;
  if (name.size() > std::numeric_limits<std::uint16_t>::max() ||
      names_.size() + name.size() + 1 > std::numeric_limits<std::uint32_t>::max()) {
    overflowed_ = true;
    return false;
  }
  entries_.push_back(
      {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint16_t>(name.size()), type});
  names_.append(name);
  names_.push_back('\0');
  return true;
}

std::shared_ptr<const KeptListing> ListingRecorder::finish(const ListingState& state) const {
  if (overflowed_) return nullptr;
  return std::make_shared<const KeptListing>(state, names_, entries_);
}

std::int64_t wall_clock_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::size_t ListingCache::KeyHash::operator()(const Key& key) const {
  // Inode numbers run in sequence: mixed, so that buckets fill evenly.
  std::uint64_t h = key.file_low * 0x9E3779B97F4A7C15ULL;
  h ^= (key.file_high + (key.device << 1)) * 0xC2B2AE3D27D4EB4FULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

ListingCache::ListingCache(std::size_t budget, Clock clock)
    : budget_(budget), clock_(std::move(clock)) {}

void ListingCache::begin_search() {
  std::lock_guard guard(lock_);
  ++search_;
}

std::shared_ptr<const KeptListing> ListingCache::find(const ListingState& state) {
  if (!enabled()) return nullptr;
  std::lock_guard guard(lock_);
  const auto kept = kept_.find(key_of(state));
  if (kept == kept_.end() || !(kept->second.listing->state() == state)) return nullptr;
  kept->second.search = search_;
  recency_.splice(recency_.begin(), recency_, kept->second.place);
  return kept->second.listing;
}

void ListingCache::keep(std::shared_ptr<const KeptListing> listing, std::int64_t began,
                        std::optional<std::int64_t> margin) {
  if (!enabled() || listing == nullptr) return;
  const bool trusted = stamps_trusted(listing->state(), began, margin);
  const std::size_t size = listing->bytes();
  // The old listing is freed outside the lock.
  std::shared_ptr<const KeptListing> old;
  std::lock_guard guard(lock_);
  const Key key = key_of(listing->state());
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

void ListingCache::forget(const ListingState& state) {
  std::shared_ptr<const KeptListing> old;
  std::lock_guard guard(lock_);
  if (const auto kept = kept_.find(key_of(state)); kept != kept_.end()) {
    old = std::move(kept->second.listing);
    drop(kept);
  }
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
