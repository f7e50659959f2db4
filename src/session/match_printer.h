// How the session shows and counts the hits of a search.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "console/path_display.h"
#include "search/walk_entry.h"

namespace tovren {

/// Shows every hit as its full path in cyan, ended by `terminator` (a line
/// break, or NUL for `xargs -0`), and counts the paths shown. Called by many
/// workers at once.
class MatchPrinter {
 public:
  /// `form`: how each path is written (escaped for a terminal, or not).
  explicit MatchPrinter(PathForm form, char terminator = '\n');

  /// Prints `hit` and counts it. A failed write ends the program.
  void operator()(const WalkEntry& hit);

  /// The number of hits printed so far; read once the search has returned.
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  const PathForm form_;
  const char terminator_;
  const bool colour_;  // the run's colour decision
  std::once_flag first_phase_written_;
  // On a cache line of its own: every worker adds to it, and what the workers
  // read for every entry (the keyword, the flags) must not share its line.
  alignas(64) std::atomic<std::uint64_t> count_{0};
};

}  // namespace tovren
