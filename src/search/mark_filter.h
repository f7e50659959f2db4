// A lossy set of marks that workers read and add to without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace tovren {

/// One bit per mark: may say a mark is held that never was, which only
/// costs the question it was to save; never says a held mark is not. A
/// filter of no bits holds nothing.
class MarkFilter {
 public:
  MarkFilter() = default;
  /// A filter of 2^`log_bits` bits.
  explicit MarkFilter(unsigned log_bits)
      : words_(static_cast<std::uint64_t*>(
            std::calloc((std::size_t{1} << log_bits) / 64, sizeof(std::uint64_t)))),
        shift_(64 - log_bits) {
    if (words_ == nullptr) throw std::bad_alloc();
  }

  /// Adds `mark`.
  void note(std::uint64_t mark) {
    if (words_ == nullptr) return;
    const std::uint64_t bit = bit_of(mark);
    std::atomic_ref(words_[bit / 64])
        .fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
  }

  /// Whether `mark` may have been added.
  bool may_hold(std::uint64_t mark) const {
    if (words_ == nullptr) return false;
    const std::uint64_t bit = bit_of(mark);
    return (std::atomic_ref(words_[bit / 64]).load(std::memory_order_relaxed) >> (bit % 64)) & 1;
  }

  /// The memory it holds.
  std::size_t bytes() const {
    return words_ == nullptr ? 0 : (std::size_t{1} << (64 - shift_)) / 8;
  }

 private:
  // The mark's upper bits, mixed: its lower ones may choose a shard.
  std::uint64_t bit_of(std::uint64_t mark) const {
    return (mark * 0xD6E8FEB86659FD93ULL) >> shift_;
  }

  struct Free {
    void operator()(std::uint64_t* words) const { std::free(words); }
  };
  // Zeroed by calloc, whose large blocks are fresh pages that cost nothing
  // until a mark falls on them: a small search touches few of them.
  std::unique_ptr<std::uint64_t[], Free> words_;
  unsigned shift_ = 64;
};

}  // namespace tovren
