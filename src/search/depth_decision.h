// Choosing the depth level of a search from the top of its folder.
#pragma once

#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/chunked_listing.h"
#include "search/depth_level.h"
#include "search/disk.h"
#include "search/link_rule.h"
#include "search/walk_entry.h"
#include "search/walk_tasks.h"

namespace tovren {

/// Whether the directory that `open` opens in a new handle (links
/// followed) yields at least one entry; nullopt when it could not be opened
/// for want of a descriptor. Opening it as a directory is the directory
/// test and the first step of the listing at once.
template <Disk D, typename Open>
std::optional<bool> is_nonempty_directory(D& disk, const Open& open) {
  typename D::Handle child = disk.handle();
  if (!open(child)) {
    if (child.starved()) return std::nullopt;
    return false;
  }
  ListedEntry first;
  return child.next(first);
}

/// `choose_depth_level`, on the worker that calls it.
template <Disk D>
DepthLevel depth_level_here(D& disk, const std::string& folder) {
  typename D::Handle top = disk.handle();
  if (!top.open(folder, true)) {
    if (top.starved()) fail_for_want_of_descriptors();
    return DepthLevel::one;
  }
  // Subfolders that could not be opened for want of a descriptor, tested
  // once nothing else is open.
  std::mutex set_aside_lock;
  std::vector<std::string> set_aside;
  const auto test = [&](std::string_view name) {
    const std::optional<bool> deep = is_nonempty_directory(
        disk, [&](typename D::Handle& child) { return child.open_in(top, folder, name, true); });
    if (deep) return *deep;
    std::lock_guard guard(set_aside_lock);
    set_aside.emplace_back(name);
    return false;
  };
  const auto level_from_set_aside = [&] {
    top.close();
    // With no other directory of the test open, a folder that cannot be
    // opened for want of a descriptor never will be.
    const bool deep = std::any_of(set_aside.begin(), set_aside.end(), [&](const std::string& name) {
      const std::optional<bool> found = is_nonempty_directory(disk, [&](typename D::Handle& child) {
        return child.open(joined_path(folder, name), true);
      });
      if (!found) fail_for_want_of_descriptors();
      return *found;
    });
    return deep ? DepthLevel::two : DepthLevel::one;
  };
  const auto looked_into = [](const ListedEntry& entry) { return decides_depth(entry.type); };
  // A folder usually answers at its first subfolder, which is tested here,
  // without waking other workers.
  ListedEntry entry;
  for (;;) {
    if (!top.next(entry)) return level_from_set_aside();
    if (!looked_into(entry)) continue;
    if (test(entry.name)) return DepthLevel::two;
    break;
  }
  // The rest are tested by the other workers while the listing goes on.
  std::atomic<bool> deep{false};
  std::deque<PackedListing> chunks;
  tbb::task_group testing;
  const auto hand_over = [&](ListingRun run) {
    run_in(testing, [run, &deep, &test] {
      for_each_index(run.entries.size(), [&](std::size_t i) {
        const PackedListing::Entry& item = run.entries[i];
        // A run held in memory holds every entry, not only those looked into.
        if (deep.load(std::memory_order_relaxed) || !decides_depth(item.type)) return;
        if (test(run.name(item))) deep.store(true, std::memory_order_relaxed);
      });
    });
  };
  list_in_runs(top, chunks, 4, looked_into, hand_over,
               [&] { return deep.load(std::memory_order_relaxed); });
  testing.wait();
  if (deep.load(std::memory_order_relaxed)) return DepthLevel::two;
  return level_from_set_aside();
}

/// Level two when some entry directly inside `folder` is a directory (or a
/// link to one) whose listing yields at least one entry; otherwise level one.
/// Decided on the pool, whose threads' descriptors are their own: the
/// folder is listed and closed on the worker that opened it.
template <Disk D>
DepthLevel choose_depth_level(D& disk, const std::string& folder) {
  DepthLevel level = DepthLevel::one;
  walk_on_pool(disk, [&] { level = depth_level_here(disk, folder); });
  return level;
}

}  // namespace tovren
