// The two phases of a search: the top of the folder, then all below it.
#pragma once

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/worker_pool.h"
#include "search/chunked_listing.h"
#include "search/deep_walk.h"
#include "search/depth_level.h"
#include "search/disk.h"
#include "search/link_rule.h"
#include "search/matcher.h"
#include "search/packed_listing.h"
#include "search/walk_entry.h"
#include "search/walk_tasks.h"

namespace tovren {

/// An entry directly inside the folder whose subtree the second phase walks.
struct TopChild {
  std::string_view name;  // followed by a NUL, in storage that outlives the second phase
  EntryType type;
};

/// The first phase: every entry directly inside the folder, matched by the
/// workers chunk by chunk while the listing goes on; it also notes which of
/// them the second phase walks, in `walked`, whose names lie in `chunks`.
template <Disk D>
void run_phase_one(const std::string& folder, DepthLevel level, typename D::Handle& top,
                   std::deque<PackedListing>& chunks, std::vector<TopChild>& walked,
                   const MatchContext& context) {
  const auto match_item = [&](const PackedListing& chunk, PackedListing::Entry& item) {
    const std::string_view name = chunk.name(item);
    if (item.type == EntryType::unknown) item.type = top.type_of(name);
    // A stop does not end this phase early: the entries left are passed over.
    (void)match_entry(context, WalkEntry{folder, name, 1, item.type, Phase::first});
    item.walked = walks_into(item.type, 1, level);
  };
  const auto match_chunk = [&](PackedListing& chunk) {
    for (PackedListing::Entry& item : chunk.entries) match_item(chunk, item);
  };
  tbb::task_group matching;
  const auto hand_over = [&](PackedListing& chunk) {
    // Without types, each entry waits on its own question: hand them out singly.
    const bool typed = std::all_of(
        chunk.entries.begin(), chunk.entries.end(),
        [](const PackedListing::Entry& item) { return item.type != EntryType::unknown; });
    if (typed) {
      run_in(matching, [&chunk, &match_chunk] { match_chunk(chunk); });
    } else {
      run_in(matching, [&chunk, &match_item] {
        for_each_index(chunk.entries.size(),
                       [&](std::size_t i) { match_item(chunk, chunk.entries[i]); });
      });
    }
  };
  list_in_chunks(
      top, chunks, 64, [](const ListedEntry&) { return true; }, hand_over, [] { return false; });
  matching.wait();
  for (const PackedListing& chunk : chunks) {
    for (const PackedListing::Entry& item : chunk.entries) {
      if (item.walked) walked.push_back({chunk.name(item), item.type});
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
  tbb::parallel_for(std::size_t{0}, walked.size(), [&](std::size_t i) {
    walk.walk_child(top, folder, walked[i].name, 1, opens_through_link(walked[i].type));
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
  begin_walk(disk);
  bool listed_whole = false;
  run_on_worker_pool([&] {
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
