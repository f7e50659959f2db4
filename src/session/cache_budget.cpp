/*
 * Reads the cache settings from the environment and words the statistics line. cache_budget
 * fetches the variable and hands its text to parse_cache_budget, whose nullopt becomes a report
 * and exit status 2.
 */
#include "session/cache_budget.h"

#include <limits>
#include <string>

#include "console/path_display.h"
#include "platform/environment.h"
#include "platform/failure.h"
#include "search/listing_cache.h"

namespace tovren {

std::optional<std::size_t> parse_cache_budget(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::size_t kMebibyte = std::size_t{1} << 20;
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() / kMebibyte;
  std::size_t mebibytes = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tested before multiplying, so the sum cannot pass kMost or wrap. If kMost were 25, then 2
    // followed by 5 passes, as (25 - 5) / 10 is 2, but 2 followed by 6 fails, as 19 / 10 is 1.
    if (mebibytes > (kMost - digit) / 10) return std::nullopt;
    mebibytes = mebibytes * 10 + digit;
  }
  return mebibytes * kMebibyte;
}

bool cache_stats_wanted() {
  // Read once, on the first call; later changes to the environment go unseen.
  static const bool wanted = environment_variable(kCacheStatsVariable) == "1";
  return wanted;
}

std::string cache_stats_line(const CacheCounts& counts, bool enabled) {
  if (!enabled) return "tovren cache: off\n";
  return "tovren cache: " + std::to_string(counts.served) + " served, " +
         std::to_string(counts.read) + " read, " + std::to_string(counts.kept) + " kept, " +
         std::to_string(counts.dropped) + " dropped\n";
}

std::size_t cache_budget() {
  const std::optional<std::string> set = environment_variable(kCacheBudgetVariable);
  // Set empty, as `env TOVREN_CACHE_MIB= tovren` does, it counts as unset.
  if (!set || set->empty()) return ListingCache::kDefaultBudget;
  if (const std::optional<std::size_t> budget = parse_cache_budget(*set)) return *budget;
  fail(std::string(kCacheBudgetVariable) +
           " must be a whole number of MiB, 0 to turn the cache off, not '" +
           shown_in_report(*set) + "'",
       2);
}

}  // namespace tovren
