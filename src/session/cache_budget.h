// How much memory the listings a session remembers may take.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovren {

/// The environment variable that sets the budget, in MiB; 0 turns the
/// cache off.
inline constexpr std::string_view kCacheBudgetVariable = "TOVREN_CACHE_MIB";

/// The environment variable that, set to 1, has each search end with a
/// line on standard error of what the cache did.
inline constexpr std::string_view kCacheStatsVariable = "TOVREN_CACHE_STATS";

struct CacheCounts;

/// Whether the environment asks for the cache's line after each search.
bool cache_stats_wanted();

/// That line, with its line break, for `counts`; the cache is off where
/// not `enabled`.
std::string cache_stats_line(const CacheCounts& counts, bool enabled);

/// The budget in bytes that `text` (a whole number of MiB) asks for;
/// nullopt when it is no such number or too large to count in bytes.
std::optional<std::size_t> parse_cache_budget(std::string_view text);

/// The budget the environment sets, or the default where it is unset or
/// empty. A value that is not a whole number of MiB ends the program with a
/// report.
std::size_t cache_budget();

}  // namespace tovren
