// The second phase: every directory below the walked ones, in parallel.
#pragma once

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cstddef>
#include <iterator>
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
#include "text/text_traits.h"

namespace tovren {

/// A directory's first entries are matched by the task that lists it; past
/// this many, the rest are handed to other workers in runs of as many, so
/// that one huge folder is matched by every thread while its lister reads on.
inline constexpr std::size_t kHandOverEntries = 4096;

/// Every worker walks depth first on its own, keeping the subdirectories it
/// has yet to walk in a stack of its own: a folder costs no task, no
/// hand-over and no wake-up. A walker hands the older half of its stack
/// over, as one task, only once no task handed over waits to be taken up,
/// that is, once a worker has been idle; so one huge subtree still keeps
/// every thread busy. Each open directory owns its listing buffer, so tasks
/// may run in any nesting.
template <Disk D>
class DeepWalk {
 public:
  using Handle = typename D::Handle;

  DeepWalk(D& disk, const MatchContext& context, DepthLevel level)
      : disk_(disk), context_(context), level_(level) {}

  /// Walks the directory `name` of the open `parent`, whose path is
  /// `parent_path` with `parent_traits`, and all below it, on the calling
  /// worker.
  void walk_child(const Handle& parent, const std::string& parent_path, TextTraits parent_traits,
                  std::string_view name, unsigned depth, bool follow_link) {
    if (walk_stopped()) return;
    Pending pending;
    {
      Handle root = disk_.handle();
      const TextTraits traits = joined_traits(parent_traits, traits_of(name));
      if (root.open_in(parent, parent_path, name, follow_link)) {
        walk_open(root, joined_path(parent_path, name), traits, depth, pending);
      } else if (root.starved()) {
        set_aside_.push(SetAside{joined_path(parent_path, name), depth, follow_link, traits});
      }
    }
    walk_pending(pending);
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
      Pending pending;
      if (!walk_by_path(left.back(), pending)) fail_for_want_of_descriptors();
      left.pop_back();
      pending.insert(pending.begin(), std::make_move_iterator(left.begin()),
                     std::make_move_iterator(left.end()));
      walk_pending(pending);
    }
  }

 private:
  // What a listing found to walk into: the first subdirectory, which the
  // same worker walks next, and how many there were.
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
    TextTraits traits;  // of `path`
    unsigned depth;     // of the directory that listed them
    PackedListing entries;
  };

  // The subdirectories a walker has yet to walk, the most recent last;
  // nothing is allocated while there are none, as in most folders.
  using Pending = std::vector<SetAside>;

  // Walks what `pending` holds, and all below it, on the calling worker,
  // then what was set aside meanwhile. Called with no directory of the
  // caller's open: a descriptor has just been given back, so what was set
  // aside may be walked now.
  void walk_pending(Pending& pending) {
    for (;;) {
      while (!pending.empty() && !walk_stopped()) {
        share(pending);
        const SetAside item = std::move(pending.back());
        pending.pop_back();
        walk_by_path(item, pending);
      }
      if (walk_stopped()) return;
      std::optional<SetAside> item = set_aside_.take();
      if (!item || !walk_by_path(*item, pending)) return;
    }
  }

  // Hands the older half of `pending` to another worker, as one task, when
  // the walker keeps some for itself and the last task handed over has
  // been taken up: then a worker was idle, and another may be. The older
  // entries lie nearer the top, where the larger subtrees are. Where every
  // worker is busy, this costs one load.
  void share(Pending& pending) {
    if (pending.size() < 2 || queued_.load(std::memory_order_relaxed) != 0) return;
    const auto half = pending.begin() + static_cast<std::ptrdiff_t>(pending.size() / 2);
    Pending given(std::make_move_iterator(pending.begin()), std::make_move_iterator(half));
    pending.erase(pending.begin(), half);
    queued_.fetch_add(1, std::memory_order_relaxed);
    run_in(tasks_, HandedWalk{this, std::move(given)});
  }

  // A task that walks what another walker gave it; the pool runs its tasks
  // as const objects, so what it walks is mutable.
  struct HandedWalk {
    DeepWalk* walk;
    mutable Pending given;

    void operator()() const {
      walk->queued_.fetch_sub(1, std::memory_order_relaxed);
      walk->walk_pending(given);
    }
  };

  // Walks `item`'s directory, opened by its path, leaving its subdirectories
  // but one in `pending`; false when it had to be set aside again.
  bool walk_by_path(const SetAside& item, Pending& pending) {
    Handle root = disk_.handle();
    if (root.open(item.path, item.follow_link)) {
      walk_open(root, item.path, item.traits, item.depth, pending);
    } else if (root.starved()) {
      set_aside_.push(item);
      return false;
    }
    return true;
  }

  // Once the search has been stopped, no further entry or directory is begun.
  bool walk_stopped() const { return stopped_.load(std::memory_order_relaxed); }

  void stop_walking() {
    stopped_.store(true, std::memory_order_relaxed);
    tasks_.cancel();
  }

  // Walks the open `root` at `path` and all below it, depth first. The
  // first subdirectory of each folder is walked next by the same worker,
  // opened inside the directory just listed and its path extended in place,
  // so that a chain of folders thousands deep costs neither lookups nor
  // copies of ever longer paths, nor a look at them; the others wait in
  // `pending`. `traits` are those of `path`.
  void walk_open(Handle& root, std::string path, TextTraits traits, unsigned depth,
                 Pending& pending) {
    Handle below[2] = {disk_.handle(), disk_.handle()};
    Handle* current = &root;
    for (int turn = 0;; turn = 1 - turn) {
      FoundSubdirectories found;
      if (!list_and_match(*current, path, traits, depth, found, pending) || found.count == 0) {
        return;
      }
      share(pending);
      Handle& child = below[turn];
      const bool opened = child.open_in(*current, path, found.first_name, found.first_is_link);
      current->close();
      const TextTraits child_traits = joined_traits(traits, traits_of(found.first_name));
      if (!opened) {
        if (child.starved()) {
          set_aside_.push(SetAside{joined_path(path, found.first_name), depth + 1,
                                   found.first_is_link, child_traits});
        }
        return;
      }
      current = &child;
      append_component(path, found.first_name);
      traits = child_traits;
      ++depth;
    }
  }

  // Hands every entry of `directory` (at `path`, `depth` below the folder)
  // to the matcher, notes its first subdirectory in `found` and the others
  // in `pending`. False once the walk is over.
  bool list_and_match(Handle& directory, const std::string& path, TextTraits traits, unsigned depth,
                      FoundSubdirectories& found, Pending& pending) {
    std::vector<std::string> untyped;  // only where the listing gives no types
    std::optional<HandedOver> run;
    std::size_t matched_here = 0;
    ListedEntry entry;
    while (directory.next(entry)) {
      if (walk_stopped()) return false;
      if (entry.type == EntryType::unknown) untyped.emplace_back(entry.name);
      if (matched_here >= kHandOverEntries && may_hand_over()) {
        if (!run) run.emplace(HandedOver{path, traits, depth, {}});
        run->entries.add(entry);
        if (run->entries.entries.size() == kHandOverEntries) {
          hand_over(std::move(*run));
          run.reset();
        }
        continue;
      }
      ++matched_here;
      if (!match_entry(context_,
                       WalkEntry{path, entry.name, depth + 1, entry.type, Phase::second, traits})) {
        stop_walking();
        return false;
      }
      if (walks_into(entry.type, depth + 1, level_)) {
        note_subdirectory(found, pending, path, traits, entry.name, entry.type, depth + 1);
      }
    }
    if (run) hand_over(std::move(*run));
    if (untyped.empty()) return true;
    // Asking for types one after another would leave the other workers idle
    // while each answer waits on a slow file system.
    std::vector<EntryType> types(untyped.size(), EntryType::unknown);
    for_each_index(untyped.size(), [&](std::size_t i) {
      if (walk_stopped()) return;
      const EntryType type = directory.type_of(path, untyped[i]);
      if (walks_into(type, depth + 1, level_)) types[i] = type;
    });
    for (std::size_t i = 0; i < untyped.size(); ++i) {
      if (types[i] != EntryType::unknown) {
        note_subdirectory(found, pending, path, traits, untyped[i], types[i], depth + 1);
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
      Pending pending;
      match_handed_over(run, pending);
      handed_over_.fetch_sub(1, std::memory_order_relaxed);
      walk_pending(pending);
    });
  }

  // Matches a run handed over, leaving its subdirectories in `pending`.
  void match_handed_over(const HandedOver& run, Pending& pending) {
    const unsigned depth = run.depth + 1;
    for (const PackedListing::Entry& item : run.entries.entries) {
      if (walk_stopped()) return;
      const std::string_view name = run.entries.name(item);
      if (!match_entry(context_,
                       WalkEntry{run.path, name, depth, item.type, Phase::second, run.traits})) {
        stop_walking();
        return;
      }
      if (walks_into(item.type, depth, level_)) {
        pending.push_back(SetAside{joined_path(run.path, name), depth,
                                   opens_through_link(item.type),
                                   joined_traits(run.traits, traits_of(name))});
      }
    }
  }

  // Takes note of the subdirectory `name` of `path`, whose traits are
  // `traits`: the first in `found`, to be walked next, the others in
  // `pending`.
  void note_subdirectory(FoundSubdirectories& found, Pending& pending, const std::string& path,
                         TextTraits traits, std::string_view name, EntryType type, unsigned depth) {
    const bool is_link = opens_through_link(type);
    if (++found.count == 1) {
      found.first_name.assign(name);
      found.first_is_link = is_link;
      return;
    }
    pending.push_back(
        SetAside{joined_path(path, name), depth, is_link, joined_traits(traits, traits_of(name))});
    // While a slow listing goes on, idle workers need not wait for its end.
    share(pending);
  }

  D& disk_;
  const MatchContext& context_;
  const DepthLevel level_;
  // As many runs as threads keeps every thread matching.
  const int hand_over_limit_ = tbb::this_task_arena::max_concurrency();
  std::atomic<int> handed_over_{0};  // handed over and not yet matched
  // On a line of its own, read for every directory and written only when
  // a task is handed over or taken up.
  alignas(64) std::atomic<int> queued_{0};  // walks handed over and not yet begun
  std::atomic<bool> stopped_{false};
  SetAsideQueue set_aside_;
  tbb::task_group tasks_;
};

}  // namespace tovren
