// What lasts from one search to the next, and the loop that runs them.
#pragma once

#include <cstddef>

#include "control/run_flags.h"
#include "search/listing_cache.h"

namespace tovren {

/// The interactive program after its start-up: searches one after another,
/// for ever, sharing what outlives a single one. The one-shot form makes
/// none.
class Session {
 public:
  /// A session whose listings may take `cache_budget` bytes (see
  /// `cache_budget()`); 0 keeps none.
  explicit Session(std::size_t cache_budget) : cache_(cache_budget) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// One search: prompts, depth line, header and hint, the timed search,
  /// the summary and final line, then the wait for the listener.
  void run_once();

  /// Searches for ever.
  [[noreturn]] void run();

 private:
  // Lent to the listener and the workers of each search; every thread that
  // touches them is joined before a search ends.
  RunFlags flags_;
  // What the searches listed, kept for the next ones for as long as the
  // process lives.
  ListingCache cache_;
};

}  // namespace tovren
