// A lossy set of marks that workers read and add to without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tovren {

/// One bit per mark: may say a mark is held that never was, which only
/// costs the question it was to save; never says a held mark is not. A
/// filter of no bits holds nothing.
class MarkFilter {
 public:
  MarkFilter() = default;
  /// A filter of 2^`log_bits` bits.
  explicit MarkFilter(unsigned log_bits)
      : words_(std::make_unique<std::atomic<std::uint64_t>[]>((std::uint64_t{1} << log_bits) / 64)),
        shift_(64 - log_bits) {}

  /// Adds `mark`.
  void note(std::uint64_t mark) {
    if (words_ == nullptr) return;
    const std::uint64_t bit = bit_of(mark);
    words_[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
  }

  /// Whether `mark` may have been added.
  bool may_hold(std::uint64_t mark) const {
    if (words_ == nullptr) return false;
    const std::uint64_t bit = bit_of(mark);
    return (words_[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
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

  std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
  unsigned shift_ = 64;
};

}  // namespace tovren
