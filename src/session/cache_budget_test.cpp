/*
 * Checks that the budget parser takes plain decimal digits only and refuses what cannot be counted
 * in bytes.
 */
#include "session/cache_budget.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tovren {
namespace {

TEST(CacheBudget, WholeMebibytesOnly) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // The largest count whose bytes still fit in size_t: the table expects it to pass and one more
  // to be refused. Leading zeros are allowed, so "007" is 7.
  const std::size_t most = SIZE_MAX / kMiB;
  struct Case {
    std::string text;
    std::optional<std::size_t> bytes;
  };
  const Case cases[] = {
      {"0", 0},
      {"1", kMiB},
      {"64", 64 * kMiB},
      {"007", 7 * kMiB},
      {std::to_string(most), most * kMiB},
      {std::to_string(most + 1), std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"64M", std::nullopt},
      {"off", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cache_budget(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace tovren
