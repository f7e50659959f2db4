// Directories a walk could not open for want of a descriptor, kept for later.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/text_traits.h"

namespace tovren {

/// A directory that could not be opened for want of a descriptor, kept by
/// its path until one has been given back. Waiting for one instead, with a
/// directory of its own open, a worker could wait for ever on others that
/// wait in turn.
struct SetAside {
  std::string path;
  unsigned depth;  // below the searched folder
  bool follow_link;
  TextTraits traits;  // of `path`
};

/// The directories set aside by every worker of one walk.
class SetAsideQueue {
 public:
  /// Keeps `item` for later.
  void push(SetAside item) {
    std::lock_guard guard(lock_);
    items_.push_back(std::move(item));
    count_.store(items_.size(), std::memory_order_relaxed);
  }

  /// The directory set aside last, or nullopt when none is; takes no lock
  /// when none is, so that every walk may ask.
  std::optional<SetAside> take() {
    if (count_.load(std::memory_order_relaxed) == 0) return std::nullopt;
    std::lock_guard guard(lock_);
    if (items_.empty()) return std::nullopt;
    std::optional<SetAside> item(std::move(items_.back()));
    items_.pop_back();
    count_.store(items_.size(), std::memory_order_relaxed);
    return item;
  }

  /// Every directory set aside, leaving none.
  std::vector<SetAside> take_all() {
    std::vector<SetAside> all;
    std::lock_guard guard(lock_);
    all.swap(items_);
    count_.store(0, std::memory_order_relaxed);
    return all;
  }

 private:
  std::mutex lock_;
  std::vector<SetAside> items_;
  std::atomic<std::size_t> count_{0};  // looked at without the lock
};

}  // namespace tovren
