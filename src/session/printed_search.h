// One search whose hits are printed: what a session and the one-shot form
// share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/run_flags.h"
#include "search/depth_level.h"

namespace tovren {

class ListingCache;

/// Searches `folder` for `folded_keyword` (as `fold_name` gives it) at
/// `level` under `flags`, prints every hit as its path in cyan ended
/// by `line_end`, and returns once all are written, with how many there were.
/// Listings come from `cache` where their directories are unchanged. Paths
/// are escaped on a terminal; elsewhere they are written as their exact bytes
/// when `exact_bytes`, or else as valid UTF-8. Where `listed_whole` is
/// given, it is set to whether the folder itself was listed to its end.
std::uint64_t print_matches(const std::string& folder, DepthLevel level,
                            std::string_view folded_keyword, RunFlags& flags, ListingCache& cache,
                            char line_end = '\n', bool exact_bytes = false,
                            bool* listed_whole = nullptr);

}  // namespace tovren
