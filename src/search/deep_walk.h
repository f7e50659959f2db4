// The second phase: every directory below the walked ones, in parallel.
#pragma once

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/depth_level.h"
#include "search/disk.h"
#include "search/link_rule.h"
#include "search/matcher.h"
#include "search/packed_listing.h"
#include "search/set_aside_queue.h"
#include "search/walk_entry.h"
#include "search/walk_tasks.h"

namespace tovren {

/// A directory's first entries are matched by the task that lists it; past
/// this many, the rest are handed to other workers in runs of as many, so
/// that one huge folder is matched by every thread while its lister reads on.
inline constexpr std::size_t kHandOverEntries = 4096;

/// Every directory reached is listed by one task; idle workers steal the
/// tasks, so one huge subtree keeps every thread busy. Each open directory
/// owns its listing buffer, so tasks may run in any nesting.
template <Disk D>
class DeepWalk {
 public:
  using Handle = typename D::Handle;

  DeepWalk(D& disk, const MatchContext& context, DepthLevel level)
      : disk_(disk), context_(context), level_(level) {}

  /// Walks the directory `name` of the open `parent`, whose path is
  /// `parent_path`, and all below it, on the calling worker.
  void walk_child(const Handle& parent, const std::string& parent_path, std::string_view name,
                  unsigned depth, bool follow_link) {
    if (walk_stopped()) return;
    {
      Handle root = disk_.handle();
      if (root.open_in(parent, name, follow_link)) {
        walk_open(root, joined(parent_path, name), depth);
      } else if (root.starved()) {
        set_aside_.push(SetAside{joined(parent_path, name), depth, follow_link});
      }
    }
    take_up_set_aside();
  }

  /// Returns once every task has finished and every directory set aside has
  /// been walked. No other directory may be open meanwhile: were every one of
  /// them set aside again, none could ever be opened, and the program ends
  /// with a report rather than a short result.
  void finish() {
    for (;;) {
      tasks_.wait();
      std::vector<SetAside> left = set_aside_.take_all();
      if (left.empty() || walk_stopped()) return;
      // Nothing is open now: the first must open, or nothing ever will.
      if (!walk_by_path(left.back())) fail_for_want_of_descriptors();
      left.pop_back();
      for (SetAside& item : left) walk_on_task(std::move(item));
    }
  }

 private:
  // What a listing found to walk into: the first subdirectory, kept in
  // case it is the only one, and how many there were.
  struct FoundSubdirectories {
    std::string first_name;
    bool first_is_link = false;
    unsigned count = 0;
  };

  // Entries of one directory, copied out of its listing for another worker.
  // Those without a type stay with the lister, which asks for their types
  // while it still has the directory open.
  struct HandedOver {
    std::string path;
    unsigned depth;  // of the directory that listed them
    PackedListing entries;
  };

  // Walks `item`'s directory, and all below it, on a task of its own.
  void walk_on_task(SetAside item) {
    run_in(tasks_, [this, item = std::move(item)] {
      walk_by_path(item);
      take_up_set_aside();
    });
  }

  // Walks `item`'s directory, opened by its path; false when it had to be
  // set aside again.
  bool walk_by_path(const SetAside& item) {
    Handle root = disk_.handle();
    if (root.open(item.path, item.follow_link)) {
      walk_open(root, item.path, item.depth);
    } else if (root.starved()) {
      set_aside_.push(item);
      return false;
    }
    return true;
  }

  // Called with no directory of the caller's open: a descriptor has just
  // been given back, so what was set aside may be walked now.
  void take_up_set_aside() {
    while (!walk_stopped()) {
      std::optional<SetAside> item = set_aside_.take();
      if (!item || !walk_by_path(*item)) return;
    }
  }

  // Once the search has been stopped, no further entry or directory is begun.
  bool walk_stopped() const { return stopped_.load(std::memory_order_relaxed); }

  void stop_walking() {
    stopped_.store(true, std::memory_order_relaxed);
    tasks_.cancel();
  }

  // Walks the open `root` at `path` and all below it. Its subdirectories get
  // tasks of their own, which the owner takes back at once unless a thief
  // is quicker; but a folder that holds just one is walked on by the same
  // task, opened inside the directory just listed and its path extended in
  // place, so that a chain of folders thousands deep costs neither a task
  // per level nor lookups and copies of ever longer paths.
  void walk_open(Handle& root, std::string path, unsigned depth) {
    Handle below[2] = {disk_.handle(), disk_.handle()};
    Handle* current = &root;
    for (int turn = 0;; turn = 1 - turn) {
      FoundSubdirectories found;
      if (!list_and_match(*current, path, depth, found) || found.count != 1) return;
      Handle& child = below[turn];
      const bool opened = child.open_in(*current, found.first_name, found.first_is_link);
      current->close();
      if (!opened) {
        if (child.starved()) {
          set_aside_.push(SetAside{joined(path, found.first_name), depth + 1, found.first_is_link});
        }
        return;
      }
      current = &child;
      if (needs_separator(path)) path.push_back(kPathSeparator);
      path.append(found.first_name);
      ++depth;
    }
  }

  // Hands every entry of `directory` (at `path`, `depth` below the folder)
  // to the matcher and starts the walks of its subdirectories, but for an
  // only one, left in `found`. False once the walk is over.
  bool list_and_match(Handle& directory, const std::string& path, unsigned depth,
                      FoundSubdirectories& found) {
    std::vector<std::string> untyped;  // only where the listing gives no types
    std::optional<HandedOver> run;
    std::size_t matched_here = 0;
    ListedEntry entry;
    while (directory.next(entry)) {
      if (walk_stopped()) return false;
      if (entry.type == EntryType::unknown) untyped.emplace_back(entry.name);
      if (matched_here >= kHandOverEntries && may_hand_over()) {
        if (!run) run.emplace(HandedOver{path, depth, {}});
        run->entries.add(entry);
        if (run->entries.entries.size() == kHandOverEntries) {
          hand_over(std::move(*run));
          run.reset();
        }
        continue;
      }
      ++matched_here;
      if (!match_entry(context_,
                       WalkEntry{path, entry.name, depth + 1, entry.type, Phase::second})) {
        stop_walking();
        return false;
      }
      if (walks_into(entry.type, depth + 1, level_)) {
        note_subdirectory(found, path, entry.name, entry.type, depth + 1);
      }
    }
    if (run) hand_over(std::move(*run));
    if (untyped.empty()) return true;
    // Asking for types one after another would leave the other workers idle
    // while each answer waits on a slow file system.
    std::vector<EntryType> types(untyped.size(), EntryType::unknown);
    for_each_index(untyped.size(), [&](std::size_t i) {
      if (walk_stopped()) return;
      const EntryType type = directory.type_of(untyped[i]);
      if (walks_into(type, depth + 1, level_)) types[i] = type;
    });
    for (std::size_t i = 0; i < untyped.size(); ++i) {
      if (types[i] != EntryType::unknown) {
        note_subdirectory(found, path, untyped[i], types[i], depth + 1);
      }
    }
    return !walk_stopped();
  }

  // Whether a lister may hand over one more run. Bounded so that a folder
  // of millions, listed faster than it is matched, is not copied out whole.
  bool may_hand_over() const {
    return handed_over_.load(std::memory_order_relaxed) < hand_over_limit_;
  }

  void hand_over(HandedOver run) {
    handed_over_.fetch_add(1, std::memory_order_relaxed);
    run_in(tasks_, [this, run = std::move(run)] {
      match_handed_over(run);
      handed_over_.fetch_sub(1, std::memory_order_relaxed);
    });
  }

  void match_handed_over(const HandedOver& run) {
    const unsigned depth = run.depth + 1;
    for (const PackedListing::Entry& item : run.entries.entries) {
      if (walk_stopped()) return;
      const std::string_view name = run.entries.name(item);
      if (!match_entry(context_, WalkEntry{run.path, name, depth, item.type, Phase::second})) {
        stop_walking();
        return;
      }
      if (walks_into(item.type, depth, level_)) {
        walk_on_task(SetAside{joined(run.path, name), depth, opens_through_link(item.type)});
      }
    }
  }

  // Takes note of the subdirectory `name` of `path`: the first is kept in
  // `found`; once there is a second, each is started on a task of its own.
  void note_subdirectory(FoundSubdirectories& found, const std::string& path, std::string_view name,
                         EntryType type, unsigned depth) {
    const bool is_link = opens_through_link(type);
    if (++found.count == 1) {
      found.first_name.assign(name);
      found.first_is_link = is_link;
      return;
    }
    if (found.count == 2) {
      walk_on_task(SetAside{joined(path, found.first_name), depth, found.first_is_link});
    }
    walk_on_task(SetAside{joined(path, name), depth, is_link});
  }

  D& disk_;
  const MatchContext& context_;
  const DepthLevel level_;
  // As many runs as threads keeps every thread matching.
  const int hand_over_limit_ = tbb::this_task_arena::max_concurrency();
  std::atomic<int> handed_over_{0};  // handed over and not yet matched
  std::atomic<bool> stopped_{false};
  SetAsideQueue set_aside_;
  tbb::task_group tasks_;
};

}  // namespace tovren
