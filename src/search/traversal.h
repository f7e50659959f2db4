// Which entries of a folder tree a search examines, in which phase, on the
// system's own disk.
#pragma once

#include <string>

#include "search/depth_level.h"
#include "search/matcher.h"

namespace tovren {

class ListingCache;

/// Level two when some entry directly inside `folder` is a directory (or a
/// link to one) whose listing yields at least one entry; otherwise level one.
DepthLevel choose_depth_level(const std::string& folder);

/// Searches `folder`: the first phase examines the entries directly inside
/// it; then the second examines every deeper entry the walks reach, in
/// parallel, and ends early once the search is stopped. Every entry is
/// examined once; the folder itself never. Runs on the worker pool; the
/// caller waits. False when the folder itself could not be listed to its
/// end; errors below it are passed over.
bool search_tree(const std::string& folder, DepthLevel level, const MatchContext& context);

/// As above, with the directories listed to their end kept in `cache`, and
/// listings taken from it where their directories have not changed since. A
/// search of the cache begins with its depth decision.
DepthLevel choose_depth_level(const std::string& folder, ListingCache& cache);
bool search_tree(const std::string& folder, DepthLevel level, const MatchContext& context,
                 ListingCache& cache);

}  // namespace tovren
