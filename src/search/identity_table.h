// A hash table from a directory's identity to a value, laid out flat: a
// lookup reads a run of hashes packed eight to a cache line, where a
// node-based map chased a pointer or two through memory every worker had
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/directory_state.h"

namespace tovren {

/// What a directory's identity hashes to; never 0. Inode numbers run in
/// sequence: mixed, so that slots and shards fill evenly.
inline std::uint64_t identity_hash(const DirectoryIdentity& key) {
  std::uint64_t h = key.low * 0x9E3779B97F4A7C15ULL;
  h ^= (key.high + (key.device << 1)) * 0xC2B2AE3D27D4EB4FULL;
  h ^= key.mount * 0x165667B19E3779F9ULL;
  h ^= h >> 29;
  return h == 0 ? 1 : h;
}

/// Open addressing with linear probing, at most three quarters full: a probe
/// steps through the hashes, eight to a cache line, and meets a slot only
/// where a hash matches. A removal shifts the slots after it back, so that
/// no tombstones pile up in a long session. Not locked.
template <typename Value>
class IdentityTable {
 public:
  /// The value kept for `key`, or null.
  Value* find(const DirectoryIdentity& key) {
    if (size_ == 0) return nullptr;
    const std::uint64_t hash = identity_hash(key);
    for (std::size_t i = home(hash);; i = (i + 1) & mask()) {
      if (hashes_[i] == 0) return nullptr;
      if (hashes_[i] == hash && slots_[i].key == key) return &slots_[i].value;
    }
  }

  /// The value kept for `key`, made anew when there was none, and whether
  /// it was.
  std::pair<Value*, bool> insert(const DirectoryIdentity& key) {
    if (too_full(size_ + 1, hashes_.size())) grow();
    const std::uint64_t hash = identity_hash(key);
    for (std::size_t i = home(hash);; i = (i + 1) & mask()) {
      if (hashes_[i] == 0) {
        hashes_[i] = hash;
        slots_[i].key = key;
        ++size_;
        return {&slots_[i].value, true};
      }
      if (hashes_[i] == hash && slots_[i].key == key) return {&slots_[i].value, false};
    }
  }

  /// Removes what is kept for `key`; its value is moved to `removed`.
  bool erase(const DirectoryIdentity& key, Value& removed) {
    if (size_ == 0) return false;
    const std::uint64_t hash = identity_hash(key);
    for (std::size_t i = home(hash);; i = (i + 1) & mask()) {
      if (hashes_[i] == 0) return false;
      if (hashes_[i] == hash && slots_[i].key == key) {
        removed = std::move(slots_[i].value);
        empty_at(i);
        return true;
      }
    }
  }

  /// Calls `visit(key, value)` for each entry; those for which it returns
  /// true are removed, their values moved to `removed` first. Stops once
  /// `done()` says so.
  template <typename Visit, typename Done>
  void remove_if(Visit visit, Done done, std::vector<Value>& removed) {
    for (std::size_t i = 0; i < hashes_.size() && !done();) {
      if (hashes_[i] != 0 && visit(slots_[i].key, slots_[i].value)) {
        removed.push_back(std::move(slots_[i].value));
        // A slot after it may have moved into it: looked at again.
        empty_at(i);
      } else {
        ++i;
      }
    }
  }

  std::size_t size() const { return size_; }

  /// Makes room for `count` entries in all, so that inserting up to that
  /// many moves no slot.
  void reserve(std::size_t count) {
    std::size_t size = hashes_.empty() ? 16 : hashes_.size();
    while (too_full(count, size)) size *= 2;
    if (size > hashes_.size()) grow_to(size);
  }

 private:
  struct Slot {
    DirectoryIdentity key;
    Value value{};
  };

  static bool too_full(std::size_t count, std::size_t slots) { return count * 4 > slots * 3; }

  std::size_t mask() const { return hashes_.size() - 1; }
  // The slot a probe starts at: the hash's upper bits, for its lower ones
  // choose the shard.
  std::size_t home(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  // Frees slot `i`, then moves back every slot after it that probing would
  // no longer reach.
  void empty_at(std::size_t i) {
    --size_;
    for (std::size_t next = (i + 1) & mask();; next = (next + 1) & mask()) {
      if (hashes_[next] == 0) break;
      const std::size_t want = home(hashes_[next]);
      // The slot stays when its home lies cyclically within (i, next].
      const bool stays = i <= next ? (i < want && want <= next) : (i < want || want <= next);
      if (stays) continue;
      hashes_[i] = hashes_[next];
      slots_[i] = std::move(slots_[next]);
      i = next;
    }
    hashes_[i] = 0;
    slots_[i] = Slot{};
  }

  void grow() { grow_to(hashes_.empty() ? 16 : hashes_.size() * 2); }

  // To `count` slots, a power of two larger than the table is now.
  void grow_to(std::size_t count) {
    std::vector<std::uint64_t> old_hashes = std::move(hashes_);
    std::vector<Slot> old_slots = std::move(slots_);
    hashes_ = std::vector<std::uint64_t>(count);
    slots_ = std::vector<Slot>(count);
    shift_ = 64;
    for (std::size_t c = count; c > 1; c >>= 1) --shift_;
    for (std::size_t old = 0; old < old_hashes.size(); ++old) {
      if (old_hashes[old] == 0) continue;
      std::size_t i = home(old_hashes[old]);
      while (hashes_[i] != 0) i = (i + 1) & mask();
      hashes_[i] = old_hashes[old];
      slots_[i] = std::move(old_slots[old]);
    }
  }

  std::vector<std::uint64_t> hashes_;  // 0 where the slot is free
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace tovren
