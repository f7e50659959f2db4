// The per-entry work of a search: wait, fold, compare, hand over a hit.
#pragma once

#include <string>

#include "control/run_flags.h"
#include "search/hit_callback.h"
#include "search/walk_entry.h"

namespace tovren {

/// What every `match_entry` call of one search shares, read-only.
struct MatchContext {
  std::string keyword;  // folded, both sigma forms merged (see `merge_sigma_forms`)
  SharedFlag paused;
  SharedFlag stopped;
  HitCallback on_hit;  // called only for an entry whose folded name holds the keyword
};

/// Tag of the second phase's form of `match_entry`.
struct PhaseTwo {};

/// First phase's form: waits while paused, skips the entry once stopped,
/// otherwise folds its name and hands it to `on_hit` when it holds the
/// keyword.
void match_entry(const MatchContext& context, const WalkEntry& entry);

/// Second phase's form: the same work, but true when the search has been
/// stopped (seen before or while waiting out a pause); false otherwise.
bool match_entry(const MatchContext& context, const WalkEntry& entry, PhaseTwo);

/// How long a paused worker sleeps between two looks at the flags.
inline constexpr int kPausePollMilliseconds = 100;

}  // namespace tovren
