// Listing the folder itself in runs that workers take up at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>

#include "platform/directory.h"
#include "search/packed_listing.h"

namespace tovren {

/// The most entries of one run: enough that handing it to a worker pays.
inline constexpr std::size_t kChunkEntries = 8192;

/// Lists `top` into `chunks` that grow from `first` entries to
/// kChunkEntries: small first chunks put workers to use at once, later ones
/// cost few hand-overs. `keep(entry)` chooses the entries a chunk holds, and
/// `hand_over(chunk)` gets each chunk that holds some. Stops early once
/// `done()` says so. Chunks stay where they are while the deque grows.
template <typename Handle, typename Keep, typename HandOver, typename Done>
void list_in_chunks(Handle& top, std::deque<PackedListing>& chunks, std::size_t first, Keep keep,
                    HandOver hand_over, Done done) {
  std::size_t limit = first;
  ListedEntry entry;
  bool more = true;
  while (more && !done()) {
    PackedListing& chunk = chunks.emplace_back();
    // Most chunks fill: grown once, not doubled again and again.
    chunk.entries.reserve(limit);
    chunk.names.reserve(limit * 32);
    while (chunk.entries.size() < limit && (more = top.next(entry))) {
      if (keep(entry)) chunk.add(entry);
    }
    if (!chunk.entries.empty()) hand_over(chunk);
    limit = std::min(limit * 4, kChunkEntries);
  }
}

}  // namespace tovren
