// Listing the folder itself in runs that workers take up at once.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <deque>
#include <optional>

#include "platform/directory.h"
#include "search/packed_listing.h"

namespace tovren {

/// The most entries of one run: enough that handing it to a worker pays.
inline constexpr std::size_t kChunkEntries = 8192;

/// A handle that holds its whole listing in memory, and can hand it out in
/// runs, in place, with no copy.
template <typename Handle>
concept HoldsRuns = requires(Handle& handle, std::size_t limit) {
  { handle.held_run(limit) } -> std::same_as<std::optional<ListingRun>>;
};

/// Lists `top` in runs that grow from `first` entries to kChunkEntries:
/// small first runs put workers to use at once, later ones cost few
/// hand-overs. A listing read from the disk is copied into `chunks`,
/// keeping only the entries that `keep(entry)` chooses; one that `top`
/// holds in memory is handed out in place, every entry of it, so the one
/// who takes a run applies `keep` too. `hand_over(run)` gets each run that
/// holds some. Stops early once `done()` says so. Chunks stay where they
/// are while the deque grows.
template <typename Handle, typename Keep, typename HandOver, typename Done>
void list_in_runs(Handle& top, std::deque<PackedListing>& chunks, std::size_t first, Keep keep,
                  HandOver hand_over, Done done) {
  std::size_t limit = first;
  ListedEntry entry;
  bool more = true;
  while (more && !done()) {
    if constexpr (HoldsRuns<Handle>) {
      if (const std::optional<ListingRun> held = top.held_run(limit)) {
        more = !held->entries.empty();
        if (more) hand_over(*held);
        limit = std::min(limit * 4, kChunkEntries);
        continue;
      }
    }
    PackedListing& chunk = chunks.emplace_back();
    // Most chunks fill: grown once, not doubled again and again.
    chunk.entries.reserve(limit);
    chunk.names.reserve(limit * 32);
    while (chunk.entries.size() < limit && (more = top.next(entry))) {
      if (keep(entry)) chunk.add(entry);
    }
    if (!chunk.entries.empty()) hand_over(ListingRun::of(chunk));
    limit = std::min(limit * 4, kChunkEntries);
  }
}

}  // namespace tovren
