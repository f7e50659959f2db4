// How the session shows and counts the hits of a search.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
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
  std::uint64_t count() const;

 private:
  // Every worker counts on a cache line of its own: one counter that all of
  // them added to cost more than building the line, when every entry is
  // printed. Threads are dealt the counters in turn.
  static constexpr std::size_t kCounters = 64;
  struct alignas(64) Counter {
    std::atomic<std::uint64_t> value{0};
  };
  static std::size_t own_counter();

  const PathForm form_;
  const char terminator_;
  const bool colour_;  // the run's colour decision
  std::once_flag first_phase_written_;
  std::array<Counter, kCounters> counts_;
};

}  // namespace tovren
