/*
 * Splits a duration by dividing its whole seconds by 60: 3725.9 s gives 62 and 5.
 */
#include "session/elapsed_time.h"

namespace tovren {

MinutesSeconds minutes_and_seconds(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const std::uint64_t s = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  return {s / 60, s % 60};
}

}  // namespace tovren
