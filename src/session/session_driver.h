// The start-up and the endless prompt-search-summary loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/run_flags.h"
#include "search/listing_cache.h"

namespace tovren {

/// Whole minutes and seconds of an elapsed time: the fraction of a second
/// dropped, no hours field.
struct MinutesSeconds {
  std::uint64_t minutes;
  std::uint64_t seconds;
};
MinutesSeconds minutes_and_seconds(std::chrono::nanoseconds elapsed);

/// The banner, the credit line and the pool's thread-count line.
void start_up();

/// One search of a `Session`, with its flags: prompts, depth line, header and hint, the timed
/// search, the summary and final line, then the wait for the listener. The
/// search keeps its listings in `cache`, and takes those still good from it.
void run_session(RunFlags& flags, ListingCache& cache);

}  // namespace tovren
