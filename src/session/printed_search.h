// One search whose hits are printed: what the interactive and the one-shot
// form share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/run_flags.h"
#include "search/depth_level.h"

namespace tovren {

class ListingCache;

/// How `print_matches` writes each hit's path.
struct MatchLineForm {
  /// What ends each path: a line break, or NUL for `xargs -0`.
  char line_end = '\n';
  /// Off a terminal: the exact bytes of the name, rather than valid UTF-8.
  bool exact_bytes = false;
};

/// Searches `folder` for `folded_keyword` (as `fold_name` gives it) at
/// `level` under `flags`, prints every hit as its path in cyan ended as
/// `form` says, and returns once all are written, with how many there were.
/// Listings come from `cache` where their directories are unchanged. Paths
/// are escaped on a terminal; elsewhere they are written as `form` says.
/// Where `listed_whole` is given, it is set to whether the folder itself was
/// listed to its end.
std::uint64_t print_matches(const std::string& folder, DepthLevel level,
                            std::string_view folded_keyword, RunFlags& flags, ListingCache& cache,
                            MatchLineForm form, bool* listed_whole = nullptr);

}  // namespace tovren
