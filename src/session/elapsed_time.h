// The elapsed time of a search as its summary shows it.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovren {

/// Whole minutes and seconds of an elapsed time: the fraction of a second
/// dropped, no hours field.
struct MinutesSeconds {
  std::uint64_t minutes;
  std::uint64_t seconds;
};

/// `elapsed` in whole minutes and seconds; a negative time counts as zero.
MinutesSeconds minutes_and_seconds(std::chrono::nanoseconds elapsed);

}  // namespace tovren
