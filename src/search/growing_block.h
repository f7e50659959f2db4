// An array of plain values that grows by reallocation, and takes the room
// of a large one at once rather than copy it again at every doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tovren {

/// Gives back a block of `GrowingBlock`.
struct FreeBlock {
  void operator()(void* block) const noexcept { std::free(block); }
};

/// A block of `T`s that grows, for values that may be moved bytewise.
/// Recording a folder of a million names into a `std::string` copied them
/// again at every doubling and touched twice their memory: on a virtual
/// machine, faulting in fresh pages cost more than listing the folder.
/// `fit` gives back what a large block took and did not use.
template <typename T>
requires std::is_trivially_copyable_v<T>
class GrowingBlock {
 public:
  GrowingBlock() = default;
  GrowingBlock(const GrowingBlock&) = delete;
  GrowingBlock& operator=(const GrowingBlock&) = delete;
  ~GrowingBlock() { std::free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  /// Appends `count` values from `from`; throws `std::bad_alloc` when no
  /// room can be had.
  void append(const T* from, std::size_t count) {
    if (count > capacity_ - size_) grow(size_ + count);
    std::memcpy(data_ + size_, from, count * sizeof(T));
    size_ += count;
  }

  void push_back(const T& value) { append(&value, 1); }

  /// Forgets the values, keeping the room.
  void clear() { size_ = 0; }

  /// Forgets the values and gives back the room.
  void release() {
    std::free(std::exchange(data_, nullptr));
    size_ = capacity_ = 0;
  }

  /// Gives back the room past the values: in place, with no copy.
  void fit() {
    if (size_ == capacity_ || size_ == 0) return;
    if (T* smaller = static_cast<T*>(std::realloc(data_, size_ * sizeof(T)))) {
      data_ = smaller;
      capacity_ = size_;
    }
  }

  /// Hands the block over, values and room; this one is left empty.
  std::unique_ptr<T, FreeBlock> take() {
    size_ = capacity_ = 0;
    return std::unique_ptr<T, FreeBlock>(std::exchange(data_, nullptr));
  }

 private:
  void grow(std::size_t needed) {
    std::size_t wanted = capacity_ == 0 ? kFirst : capacity_;
    // One that has grown this large is a large folder's: room for many
    // times more is taken at once, which costs no memory until it is
    // written, and the block is not moved again while it fills.
    if (wanted >= kLarge && wanted < kLargeRoom) wanted = kLargeRoom;
    while (wanted < needed) {
      if (wanted > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
      wanted *= 2;
    }
    T* grown = static_cast<T*>(std::realloc(data_, wanted * sizeof(T)));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = wanted;
  }

  static constexpr std::size_t kFirst = 256 / sizeof(T) > 0 ? 256 / sizeof(T) : 1;
  static constexpr std::size_t kLarge = (std::size_t{256} << 10) / sizeof(T);
  static constexpr std::size_t kLargeRoom = (std::size_t{8} << 20) / sizeof(T);

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tovren
