/*
 * Runs one search from a folded keyword to a count of printed hits. The printer travels inside the
 * match context to the tree walk, whose workers call it, and its count is read only after the walk
 * has returned and the buffered lines are flushed.
 */
#include "session/printed_search.h"

#include "console/output.h"
#include "platform/standard_streams.h"
#include "search/listing_cache.h"
#include "search/traversal.h"
#include "session/cache_budget.h"
#include "session/match_printer.h"
#include "text/fold_name.h"

namespace tovren {

std::uint64_t print_matches(const std::string& folder, DepthLevel level,
                            std::string_view folded_keyword, RunFlags& flags, ListingCache& cache,
                            MatchLineForm form, bool* listed_whole) {
  std::string keyword(folded_keyword);
  merge_sigma_forms(keyword);
  // A terminal wins over `exact_bytes`: a one-shot search asks for exact bytes, yet on a terminal
  // its paths are still escaped.
  const PathForm path_form = stdout_is_terminal() ? PathForm::terminal
                             : form.exact_bytes   ? PathForm::bytes
                                                  : PathForm::text;
  MatchPrinter printer(path_form, form.line_end);
  const MatchContext context{std::move(keyword), flags, printer};
  const bool whole = search_tree(folder, level, context, cache);
  // Lines are gathered per worker, so without this a caller's summary could come out ahead of the
  // last paths.
  flush_match_lines();
  if (listed_whole != nullptr) *listed_whole = whole;
  // What a test or a benchmark asks to see; nothing stops a search for it.
  if (cache_stats_wanted()) {
    (void)write_all(OutputStream::error, cache_stats_line(cache.counts(), cache.enabled()));
  }
  return printer.count();
}

}  // namespace tovren
