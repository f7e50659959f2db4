#include "search/listing_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovren {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
// A moment well after the epoch, so that stamps before it stay positive.
constexpr std::int64_t kNoon = 1'800'000'000 * kSecond;

ListingState state_of(std::uint64_t file, std::int64_t modified, std::int64_t changed,
                      std::uint64_t device = 7) {
  ListingState state;
  state.device = device;
  state.file_low = file;
  state.modified = modified;
  state.changed = changed;
  return state;
}

std::shared_ptr<const KeptListing> listing_of(const ListingState& state,
                                              const std::vector<std::string>& names) {
  ListingRecorder recorder;
  for (const std::string& name : names) recorder.add(name, EntryType::file);
  return recorder.finish(state);
}

struct RuleCase {
  const char* what;
  std::int64_t modified_before;  // how long before the reading began
  std::int64_t changed_before;
  std::optional<std::int64_t> margin;
  ListingState (*later)(const ListingState& kept);  // what the next search reads
  bool used;
};

ListingState unchanged(const ListingState& kept) {
  return kept;
}
ListingState other_file(const ListingState& kept) {
  ListingState s = kept;
  s.file_low += 1;
  return s;
}
ListingState other_file_high(const ListingState& kept) {
  ListingState s = kept;
  s.file_high += 1;
  return s;
}
ListingState other_device(const ListingState& kept) {
  ListingState s = kept;
  s.device += 1;
  return s;
}
ListingState modified_only(const ListingState& kept) {
  ListingState s = kept;
  s.modified += 1;
  return s;
}
ListingState changed_only(const ListingState& kept) {
  ListingState s = kept;
  s.changed += 1;
  return s;
}
ListingState modified_set_back(const ListingState& kept) {
  ListingState s = kept;
  s.modified -= 3600 * kSecond;
  return s;
}

// The clock is the test's: the reading begins at noon, the next search looks
// an hour later, by when any listing would have been trusted.
TEST(ListingCache, UsesAKeptListingOnlyWhenTrustedAndUnchanged) {
  const RuleCase cases[] = {
      {"settled stamps, nothing changed", 10 * kSecond, 10 * kSecond, 2 * kSecond, unchanged, true},
      {"modified within the margin", kSecond, 10 * kSecond, 2 * kSecond, unchanged, false},
      {"changed within the margin", 10 * kSecond, kSecond, 2 * kSecond, unchanged, false},
      {"stamps exactly a margin old", 2 * kSecond, 2 * kSecond, 2 * kSecond, unchanged, false},
      {"stamps ahead of the clock", -kSecond, -kSecond, 2 * kSecond, unchanged, false},
      {"identity changed: other file number", 10 * kSecond, 10 * kSecond, 2 * kSecond, other_file,
       false},
      {"identity changed: other file ID half", 10 * kSecond, 10 * kSecond, 2 * kSecond,
       other_file_high, false},
      {"identity changed: other device", 10 * kSecond, 10 * kSecond, 2 * kSecond, other_device,
       false},
      {"only the modification stamp changed", 10 * kSecond, 10 * kSecond, 2 * kSecond,
       modified_only, false},
      {"only the status-change stamp changed", 10 * kSecond, 10 * kSecond, 2 * kSecond,
       changed_only, false},
      {"modification stamp set back", 10 * kSecond, 10 * kSecond, 2 * kSecond, modified_set_back,
       false},
      {"device not trusted", kMinute, kMinute, std::nullopt, unchanged, false},
      {"a share: within its minutes of skew", kMinute, kMinute, 5 * kMinute, unchanged, false},
      {"a share: settled beyond its skew", 10 * kMinute, 10 * kMinute, 5 * kMinute, unchanged,
       true},
  };
  for (const RuleCase& c : cases) {
    std::int64_t clock = kNoon;
    ListingCache cache(ListingCache::kDefaultBudget, [&clock] { return clock; });
    cache.begin_search();
    const std::int64_t began = cache.now();
    const ListingState kept = state_of(42, began - c.modified_before, began - c.changed_before);
    // A change after the reading tells nothing of the stamps read then.
    if (c.later == unchanged) {
      EXPECT_EQ(stamps_trusted(kept, began, c.margin), c.used) << c.what;
    }
    cache.keep(listing_of(kept, {"a", "b"}), began, c.margin);
    clock += 3600 * kSecond;
    cache.begin_search();
    const auto found = cache.find(c.later(kept));
    EXPECT_EQ(found != nullptr, c.used) << c.what;
    if (found) {
      ASSERT_EQ(found->entries().size(), 2u) << c.what;
      EXPECT_EQ(found->name(found->entries()[1]), "b") << c.what;
    }
  }
}

TEST(ListingCache, AListingNotTrustedDropsTheOneKept) {
  ListingCache cache;
  cache.begin_search();
  const ListingState settled = state_of(1, kNoon - kMinute, kNoon - kMinute);
  cache.keep(listing_of(settled, {"old"}), kNoon, kSecond);
  ASSERT_NE(cache.find(settled), nullptr);
  // Read again just after a change: its stamps are too fresh to stand for it.
  const ListingState fresh = state_of(1, kNoon + kMinute, kNoon + kMinute);
  cache.keep(listing_of(fresh, {"old", "new"}), kNoon + kMinute, kSecond);
  EXPECT_EQ(cache.find(settled), nullptr);
  EXPECT_EQ(cache.find(fresh), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(ListingCache, RecordsNamesPackedWithTheTypesAskedFor) {
  ListingRecorder recorder;
  recorder.add("first", EntryType::directory);
  recorder.add("", EntryType::file);
  recorder.add("thứ ba", EntryType::unknown);
  recorder.set_type(2, EntryType::symlink);
  const auto listing = recorder.finish(state_of(3, 0, 0));
  const auto entries = listing->entries();
  ASSERT_EQ(entries.size(), 3u);
  const std::vector<std::pair<std::string, EntryType>> expected = {
      {"first", EntryType::directory}, {"", EntryType::file}, {"thứ ba", EntryType::symlink}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listing->name(entries[i]), expected[i].first);
    EXPECT_EQ(entries[i].type, expected[i].second);
    // Each name ends with a NUL, so it may be asked of a directory as it is.
    EXPECT_EQ(listing->name(entries[i]).data()[entries[i].length], '\0');
  }
  recorder.clear();
  EXPECT_TRUE(recorder.finish(state_of(3, 0, 0))->empty());
}

TEST(ListingCache, BudgetOfZeroKeepsNothing) {
  ListingCache cache(0);
  EXPECT_FALSE(cache.enabled());
  cache.begin_search();
  const ListingState s = state_of(1, kNoon - kMinute, kNoon - kMinute);
  cache.keep(listing_of(s, {"a"}), kNoon, kSecond);
  EXPECT_EQ(cache.find(s), nullptr);
  EXPECT_EQ(cache.bytes(), 0u);
}

// Listings of 100 names of 20 bytes each, about 3 KiB apiece: a budget of
// 16 KiB holds a handful.
std::vector<std::string> hundred_names() {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("name-" + std::to_string(1000000000000000 + i));
  return names;
}

TEST(ListingCache, PastTheBudgetKeepsNothingMoreWithinASearch) {
  const std::size_t budget = 16 * 1024;
  ListingCache cache(budget);
  cache.begin_search();
  const auto names = hundred_names();
  std::vector<ListingState> states;
  for (std::uint64_t file = 1; file <= 20; ++file) {
    states.push_back(state_of(file, kNoon - kMinute, kNoon - kMinute));
    cache.keep(listing_of(states.back(), names), kNoon, kSecond);
    EXPECT_LE(cache.bytes(), budget);
  }
  const std::size_t kept = cache.size();
  EXPECT_GT(kept, 1u);
  EXPECT_LT(kept, 20u);
  // The first ones stay: this search's own listings are not let go for more.
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(cache.find(states[i]) != nullptr, i < kept) << i;
  }
}

TEST(ListingCache, PastTheBudgetLetsTheLeastRecentlySearchedGo) {
  const auto names = hundred_names();
  const auto settled = [](std::uint64_t file) {
    return state_of(file, kNoon - kMinute, kNoon - kMinute);
  };
  ListingCache cache(4 * listing_of(settled(0), names)->bytes());
  cache.begin_search();
  for (std::uint64_t file = 1; file <= 4; ++file) {
    cache.keep(listing_of(settled(file), names), kNoon, kSecond);
  }
  ASSERT_EQ(cache.size(), 4u);
  // A later search uses 3, then 1; 2 and 4 were last used earlier.
  cache.begin_search();
  ASSERT_NE(cache.find(settled(3)), nullptr);
  ASSERT_NE(cache.find(settled(1)), nullptr);
  cache.keep(listing_of(settled(5), names), kNoon, kSecond);
  cache.keep(listing_of(settled(6), names), kNoon, kSecond);
  for (std::uint64_t file = 1; file <= 6; ++file) {
    EXPECT_EQ(cache.find(settled(file)) != nullptr, file != 2 && file != 4) << file;
  }
  // Everything left was used in this search: nothing more is kept.
  cache.keep(listing_of(settled(7), names), kNoon, kSecond);
  EXPECT_EQ(cache.find(settled(7)), nullptr);
  EXPECT_EQ(cache.size(), 4u);
}

TEST(ListingCache, AListingKeptAgainReplacesTheOldOne) {
  ListingCache cache;
  cache.begin_search();
  const ListingState before = state_of(9, kNoon - 2 * kMinute, kNoon - 2 * kMinute);
  cache.keep(listing_of(before, hundred_names()), kNoon, kSecond);
  const ListingState after = state_of(9, kNoon - kMinute, kNoon - kMinute);
  const auto small = listing_of(after, {"only"});
  cache.keep(small, kNoon, kSecond);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), small->bytes());
  EXPECT_EQ(cache.find(before), nullptr);
  EXPECT_EQ(cache.find(after), small);
}

// Workers keep and look up listings of their own and of each other at once,
// holding what they found while others replace it.
TEST(ListingCache, ServesManyWorkersAtOnce) {
  const auto names = hundred_names();
  const std::size_t budget = 64 * listing_of(state_of(0, 0, 0), names)->bytes();
  ListingCache cache(budget);
  cache.begin_search();
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const std::uint64_t file = static_cast<std::uint64_t>((t * 7 + round) % 96);
        const std::int64_t stamp = kNoon - kMinute - (round % 3);
        const ListingState s = state_of(file, stamp, stamp);
        if (const auto found = cache.find(s)) {
          if (found->state() != s || found->entries().size() != names.size() ||
              found->name(found->entries().back()) != names.back()) {
            wrong.fetch_add(1);
          }
        } else {
          cache.keep(listing_of(s, names), kNoon, kSecond);
        }
        if (round % 50 == 0) cache.begin_search();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.bytes(), budget);
}

}  // namespace
}  // namespace tovren
