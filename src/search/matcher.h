// The per-entry work of a search: wait, fold, compare, hand over a hit.
#pragma once

#include <cstdint>
#include <string>

#include "control/run_flags.h"
#include "search/hit_callback.h"
#include "search/walk_entry.h"
#include "text/fold_signature.h"

namespace tovren {

/// What every `match_entry` call of one search shares, read-only.
struct MatchContext {
  std::string keyword;    // folded, both sigma forms merged (see `merge_sigma_forms`)
  const RunFlags& flags;  // only `paused` and `stopped` are read
  HitCallback on_hit;     // called only for an entry whose folded name holds the keyword
  std::uint64_t keyword_signature = folded_signature(keyword);  // of `keyword`
};

/// Waits while the search is paused; then, unless it has been stopped, folds
/// the entry's name and hands the entry to `on_hit` when it holds the
/// keyword. Returns whether the walk goes on: false once the search has been
/// stopped, seen before or while waiting out a pause.
[[nodiscard]] bool match_entry(const MatchContext& context, const WalkEntry& entry);

/// How long a paused worker sleeps between two looks at the flags.
inline constexpr int kPausePollMilliseconds = 100;

}  // namespace tovren
