// A run of the program that searches, in either form, and what lasts from
// one of its searches to the next.
#pragma once

#include <cstddef>

#include "control/run_flags.h"
#include "search/listing_cache.h"
#include "session/arguments.h"

namespace tovren {

/// The program after its start-up, in the interactive or the one-shot
/// form: it owns what its searches share, and runs them.
class Session {
 public:
  /// A session whose listings may take `cache_budget` bytes (see
  /// `cache_budget()`); 0 keeps none.
  explicit Session(std::size_t cache_budget) : cache_(cache_budget) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// The interactive form: searches one after another, for ever. End of
  /// input at a prompt ends the program with success; a failure ends it
  /// with a report.
  [[noreturn]] void run_interactive();

  /// The one-shot form: searches `arguments.folder` for `arguments.keyword`
  /// with no banner, prompt, header, summary or keyboard listener, and
  /// prints each matching path, ended as `arguments.print0` says: on a
  /// terminal escaped, elsewhere as the exact bytes of the name. Returns the
  /// exit status, 0 when something matched and 1 when nothing did, with
  /// pool workers and the output thread still running. What the depth
  /// decision listed serves the search; nothing is kept past it.
  int run_one_shot(const Arguments& arguments);

 private:
  // One search of the interactive form: prompts, depth line, header and
  // hint, the timed search, the summary and final line, then the wait for
  // the listener.
  void run_search();

  // Lent to the listener and the workers of each search; every thread that
  // touches them is joined before a search ends.
  RunFlags flags_;
  // What the searches listed, kept for the next ones for as long as the
  // process lives.
  ListingCache cache_;
};

}  // namespace tovren
