// The two phases of a search: the top of the folder, then all below it.
#pragma once

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/chunked_listing.h"
#include "search/deep_walk.h"
#include "search/depth_level.h"
#include "search/disk.h"
#include "search/link_rule.h"
#include "search/matcher.h"
#include "search/packed_listing.h"
#include "search/walk_entry.h"
#include "search/walk_tasks.h"
#include "text/text_traits.h"

namespace tovren {

/// An entry directly inside the folder whose subtree the second phase walks.
struct TopChild {
  std::string_view name;  // followed by a NUL, in storage that outlives the second phase
  EntryType type;
};

/// The first phase: every entry directly inside the folder, matched by the
/// workers run by run while the listing goes on; it also notes which of
/// them the second phase walks, in `walked`, whose names lie in `chunks` or
/// in the listing `top` holds.
template <Disk D>
void run_phase_one(const std::string& folder, DepthLevel level, typename D::Handle& top,
                   std::deque<PackedListing>& chunks, std::vector<TopChild>& walked,
                   const MatchContext& context) {
  // What a run's matching found: each entry's type where it is walked
  // next, unknown for the rest.
  struct Found {
    ListingRun run;
    std::vector<EntryType> walks;
  };
  std::deque<Found> found;
  const TextTraits traits = traits_of(folder);
  const auto match_item = [&](Found& into, std::size_t i) {
    const PackedListing::Entry& item = into.run.entries[i];
    const std::string_view name = into.run.name(item);
    const EntryType type = item.type == EntryType::unknown ? top.type_of(folder, name) : item.type;
    // A stop does not end this phase early: the entries left are passed over.
    (void)match_entry(context, WalkEntry{folder, name, 1, type, Phase::first, traits});
    if (walks_into(type, 1, level)) into.walks[i] = type;
  };
  tbb::task_group matching;
  const auto hand_over = [&](ListingRun run) {
    Found& into = found.emplace_back(
        Found{run, std::vector<EntryType>(run.entries.size(), EntryType::unknown)});
    const bool typed = std::all_of(
        run.entries.begin(), run.entries.end(),
        [](const PackedListing::Entry& item) { return item.type != EntryType::unknown; });
    if (typed) {
      run_in(matching, [&into, &match_item] {
        for (std::size_t i = 0; i < into.run.entries.size(); ++i) match_item(into, i);
      });
    } else {
      // Without types, each entry waits on its own question: hand them out singly.
      run_in(matching, [&into, &match_item] {
        for_each_index(into.run.entries.size(), [&](std::size_t i) { match_item(into, i); });
      });
    }
  };
  list_in_runs(
      top, chunks, 64, [](const ListedEntry&) { return true; }, hand_over, [] { return false; });
  matching.wait();
  for (const Found& run : found) {
    for (std::size_t i = 0; i < run.walks.size(); ++i) {
      if (run.walks[i] != EntryType::unknown) {
        walked.push_back({run.run.name(run.run.entries[i]), run.walks[i]});
      }
    }
  }
}

/// The second phase: the subtrees of the entries the first phase marked,
/// walked in parallel until they end or the search is stopped.
template <Disk D>
void run_phase_two(D& disk, const std::string& folder, DepthLevel level, typename D::Handle& top,
                   const std::vector<TopChild>& walked, const MatchContext& context) {
  // A folder may hold millions of subfolders: they are dealt out to the
  // workers as ranges, not queued as a task each.
  DeepWalk<D> walk(disk, context, level);
  const TextTraits traits = traits_of(folder);
  tbb::parallel_for(std::size_t{0}, walked.size(), [&](std::size_t i) {
    walk.walk_child(top, folder, traits, walked[i].name, 1, opens_through_link(walked[i].type));
  });
  // What is left is opened by its path: the top folder's descriptor may go.
  top.close();
  walk.finish();
}

/// Searches `folder` on `disk`: the first phase examines the entries
/// directly inside it; then the second examines every deeper entry the walks
/// reach, in parallel, and ends early once the search is stopped. Runs on
/// the worker pool; the caller waits. Errors below the folder are passed
/// over; returns false when the folder itself could not be listed to its
/// end, so that a caller can tell a failed listing from an empty folder.
template <Disk D>
bool search_tree(D& disk, const std::string& folder, DepthLevel level,
                 const MatchContext& context) {
  bool listed_whole = false;
  walk_on_pool(disk, [&] {
    typename D::Handle top = disk.handle();  // kept open while the search asks about its entries
    if (!top.open(folder, true)) {
      if (top.starved()) fail_for_want_of_descriptors();
      return;
    }
    std::deque<PackedListing> chunks;
    std::vector<TopChild> walked;
    run_phase_one<D>(folder, level, top, chunks, walked, context);
    listed_whole = top.listed_whole();
    run_phase_two(disk, folder, level, top, walked, context);
  });
  return listed_whole;
}

}  // namespace tovren
