// Which entries of a folder tree a search examines, in which phase.
#pragma once

#include <string>

#include "search/matcher.h"

namespace tovren {

/// 2 when some entry directly inside `folder` is a directory (or a link to
/// one) whose listing yields at least one entry; otherwise 1.
unsigned choose_depth_level(const std::string& folder);

/// Searches `folder`: phase 1 examines the entries directly inside it; then
/// phase 2 examines every deeper entry the walks reach, in parallel, and ends
/// early once the search is stopped. Every entry is examined once; the
/// folder itself never. Runs on the worker pool; the caller waits.
void search_tree(const std::string& folder, unsigned depth_level, const MatchContext& context);

}  // namespace tovren
