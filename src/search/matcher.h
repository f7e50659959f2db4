// The per-entry work of a search: wait, fold, compare, print, count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "control/run_flags.h"
#include "search/walk_entry.h"

namespace tovren {

using MatchCount = std::shared_ptr<std::atomic<std::uint64_t>>;

/// What every `match_entry` call of one search shares, read-only.
struct MatchContext {
  std::string keyword;  // folded, both sigma forms merged (see `merge_sigma_forms`)
  SharedFlag paused;
  SharedFlag stopped;
  MatchCount match_count;
  bool escape_controls = false;  // output is a terminal: show control characters as escapes
};

/// Tag of the second phase's form of `match_entry`.
struct PhaseTwo {};

/// First phase's form: waits while paused, skips the entry once stopped,
/// otherwise folds its name and prints and counts it when it holds the
/// keyword.
void match_entry(const MatchContext& context, const WalkEntry& entry);

/// Second phase's form: the same work, but true when the search has been
/// stopped (seen before or while waiting out a pause); false otherwise.
bool match_entry(const MatchContext& context, const WalkEntry& entry, PhaseTwo);

/// How long a paused worker sleeps between two looks at the flags.
inline constexpr int kPausePollMilliseconds = 100;

}  // namespace tovren
