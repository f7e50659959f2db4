#include "search/listing_cache.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

// glibc's own allocator says what it holds; a sanitizer's stands in for it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOVREN_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVREN_SANITIZED 1
#endif
#if defined(__GLIBC__) && !defined(TOVREN_SANITIZED)
#define TOVREN_MEASURES_MALLOC 1
#endif

#ifdef TOVREN_MEASURES_MALLOC
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovren {
namespace {

using std::chrono::nanoseconds;
constexpr nanoseconds kSecond = std::chrono::seconds(1);
constexpr nanoseconds kMinute = std::chrono::minutes(1);
const StampTime kNoon = StampTime{} + std::chrono::hours(24 * 365 * 56);
const FileSystemTrust kLocal{StampTrust::local};  // a margin of seconds
const FileSystemTrust kUntrusted{StampTrust::none};

DirectoryState state_of(std::uint64_t file, StampTime modified, StampTime changed,
                        std::uint64_t device = 7) {
  DirectoryState state;
  state.identity.device = device;
  state.identity.low = file;
  state.stamps = {modified, changed};
  return state;
}

std::shared_ptr<const KeptListing> listing_of(const DirectoryState& state,
                                              const std::vector<std::string>& names) {
  ListingRecorder recorder;
  for (const std::string& name : names) recorder.add(name, EntryType::file);
  return recorder.finish(state);
}

// Keeps `listing`, read whole from a reading that began at `began`.
void keep(ListingCache& cache, std::shared_ptr<const KeptListing> listing, StampTime began,
          FileSystemTrust trust) {
  Reading reading;
  reading.state = listing->state();
  reading.began = began;
  reading.trust = trust;
  reading.newest_stamp = reading.state.stamps.changed;
  cache.keep(std::move(listing), reading, true);
}

// What changed between the reading and the next search; null for nothing.
using Change = void (*)(DirectoryState&);

struct RuleCase {
  const char* what;
  nanoseconds modified_before;  // how long before the reading began
  nanoseconds changed_before;
  FileSystemTrust trust;
  Change later;
  bool used;
};

const Change unchanged = nullptr;
void other_file(DirectoryState& s) {
  s.identity.low += 1;
}
void other_file_high(DirectoryState& s) {
  s.identity.high += 1;
}
void other_device(DirectoryState& s) {
  s.identity.device += 1;
}
void other_mount(DirectoryState& s) {
  s.identity.mount += 1;
}
void modified_only(DirectoryState& s) {
  s.stamps.modified += nanoseconds(1);
}
void changed_only(DirectoryState& s) {
  s.stamps.changed += nanoseconds(1);
}
void modified_set_back(DirectoryState& s) {
  s.stamps.modified -= std::chrono::hours(1);
}

// The clock is the test's: the reading begins at noon, the next search looks
// an hour later, by when any listing would have been trusted.
TEST(ListingCache, UsesAKeptListingOnlyWhenTrustedAndUnchanged) {
  // The rows take a local disk's margin for seconds.
  ASSERT_GT(kLocal.margin(), kSecond);
  ASSERT_LT(kLocal.margin(), 10 * kSecond);
  const RuleCase cases[] = {
      {"settled stamps, nothing changed", 10 * kSecond, 10 * kSecond, kLocal, unchanged, true},
      {"modified within the margin", kSecond, 10 * kSecond, kLocal, unchanged, false},
      {"changed within the margin", 10 * kSecond, kSecond, kLocal, unchanged, false},
      {"stamps exactly a margin old", kLocal.margin(), kLocal.margin(), kLocal, unchanged, false},
      {"stamps ahead of the clock", -kSecond, -kSecond, kLocal, unchanged, false},
      {"identity changed: other file number", 10 * kSecond, 10 * kSecond, kLocal, other_file,
       false},
      {"identity changed: other file ID half", 10 * kSecond, 10 * kSecond, kLocal, other_file_high,
       false},
      {"identity changed: other device", 10 * kSecond, 10 * kSecond, kLocal, other_device, false},
      {"only the modification stamp changed", 10 * kSecond, 10 * kSecond, kLocal, modified_only,
       false},
      {"only the status-change stamp changed", 10 * kSecond, 10 * kSecond, kLocal, changed_only,
       false},
      {"modification stamp set back", 10 * kSecond, 10 * kSecond, kLocal, modified_set_back, false},
      {"device not trusted", kMinute, kMinute, kUntrusted, unchanged, false},
      {"identity changed: other mount", 10 * kSecond, 10 * kSecond, kLocal, other_mount, false},
  };
  for (const RuleCase& c : cases) {
    StampTime clock = kNoon;
    ListingCache cache(ListingCache::kDefaultBudget, [&clock] { return clock; });
    cache.begin_search();
    const StampTime began = cache.now();
    const DirectoryState kept = state_of(42, began - c.modified_before, began - c.changed_before);
    keep(cache, listing_of(kept, {"a", "b"}), began, c.trust);
    clock += std::chrono::hours(1);
    cache.begin_search();
    DirectoryState later = kept;
    if (c.later != unchanged) c.later(later);
    const auto found = cache.find(later);
    EXPECT_EQ(found != nullptr, c.used) << c.what;
    if (found) {
      ASSERT_EQ(found->entries().size(), 2u) << c.what;
      EXPECT_EQ(found->name(found->entries()[1]), "b") << c.what;
    }
  }
}

TEST(ListingCache, AListingNotTrustedDropsTheOneKept) {
  ListingCache cache;
  const std::size_t bare = cache.bytes();
  cache.begin_search();
  const DirectoryState settled = state_of(1, kNoon - kMinute, kNoon - kMinute);
  keep(cache, listing_of(settled, {"old"}), kNoon, kLocal);
  ASSERT_NE(cache.find(settled), nullptr);
  // Read again just after a change: its stamps are too fresh to stand for it.
  const DirectoryState fresh = state_of(1, kNoon + kMinute, kNoon + kMinute);
  keep(cache, listing_of(fresh, {"old", "new"}), kNoon + kMinute, kLocal);
  EXPECT_EQ(cache.find(settled), nullptr);
  EXPECT_EQ(cache.find(fresh), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), bare);
}

TEST(ListingCache, RecordsNamesPackedWithTheTypesAskedFor) {
  ListingRecorder recorder;
  recorder.add("first", EntryType::directory);
  recorder.add("", EntryType::file);
  recorder.add("thứ ba", EntryType::unknown);
  recorder.add("asked, no answer", EntryType::unknown);
  const std::pair<std::string, EntryType> asked[] = {{"thứ ba", EntryType::symlink},
                                                     {"never listed", EntryType::file}};
  recorder.set_types(asked);
  const auto listing = recorder.finish(state_of(3, kNoon, kNoon));
  const auto entries = listing->entries();
  ASSERT_EQ(entries.size(), 4u);
  const std::vector<std::pair<std::string, EntryType>> expected = {
      {"first", EntryType::directory},
      {"", EntryType::file},
      {"thứ ba", EntryType::symlink},
      {"asked, no answer", EntryType::unknown}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listing->name(entries[i]), expected[i].first);
    EXPECT_EQ(entries[i].type, expected[i].second);
    // Each name ends with a NUL, so it may be asked of a directory as it is.
    EXPECT_EQ(listing->name(entries[i]).data()[entries[i].length], '\0');
  }
  recorder.clear();
  EXPECT_TRUE(recorder.finish(state_of(3, kNoon, kNoon))->empty());
}

// A large folder is kept in the blocks it was recorded in, every name and
// type intact, and counted at what they hold: not at the room they grew to,
// which would fill the budget with memory never written.
TEST(ListingCache, KeepsALargeFolderWhereItWasRecorded) {
  constexpr std::size_t kNames = 300000;  // past the room taken at once, too
  const auto name_of = [](std::size_t i) {
    return "holiday photo number " + std::to_string(1000000 + i) + ".jpeg";
  };
  ListingRecorder recorder;
  recorder.clear();
  std::size_t name_bytes = 0;
  for (std::size_t i = 0; i < kNames; ++i) {
    const std::string name = name_of(i);
    name_bytes += name.size() + 1;
    ASSERT_TRUE(recorder.add(name, i % 3 == 0 ? EntryType::directory : EntryType::file));
  }
  ASSERT_GT(name_bytes, std::size_t{8} << 20);
  const auto listing = recorder.finish(state_of(4, kNoon, kNoon));
  ASSERT_NE(listing, nullptr);
  const auto entries = listing->entries();
  ASSERT_EQ(entries.size(), kNames);
  for (std::size_t i = 0; i < kNames; i += 997) {
    ASSERT_EQ(listing->name(entries[i]), name_of(i)) << i;
    EXPECT_EQ(listing->name(entries[i]).data()[entries[i].length], '\0');
    EXPECT_EQ(entries[i].type, i % 3 == 0 ? EntryType::directory : EntryType::file);
  }
  EXPECT_EQ(listing->name(entries.back()), name_of(kNames - 1));
  const std::size_t held = name_bytes + kNames * sizeof(KeptListing::Entry);
  EXPECT_GE(listing->bytes(), held);
  EXPECT_LT(listing->bytes(), held + 4096);
  // The recorder is left empty for the next folder.
  recorder.clear();
  EXPECT_TRUE(recorder.finish(state_of(5, kNoon, kNoon))->empty());
}

// A folder too large to keep leaves the recorder free for the next one.
TEST(ListingCache, RecordsTheFolderAfterOneTooLargeToKeep) {
  ListingRecorder recorder;
  recorder.clear(64);
  for (int i = 0; i < 20; ++i) recorder.add("name" + std::to_string(i), EntryType::file);
  EXPECT_EQ(recorder.finish(state_of(1, kNoon, kNoon)), nullptr);
  recorder.clear(64);
  EXPECT_TRUE(recorder.add("small", EntryType::file));
  const auto next = recorder.finish(state_of(2, kNoon, kNoon));
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->entries().size(), 1u);
  EXPECT_EQ(next->name(next->entries()[0]), "small");
}

// A machine may have hundreds of mounts: each one's trust is asked once, and
// each keeps its own newest stamp, also where their notes collide.
TEST(ListingCache, NotesEachMountOnce) {
  ListingCache cache;
  constexpr std::uint64_t kMounts = 200;
  int asked = 0;
  const auto identity = [](std::uint64_t mount) {
    DirectoryIdentity id;
    id.device = mount % 7;  // devices handed out again, told apart by mount
    id.mount = 1000 + mount;
    id.low = 2;
    return id;
  };
  for (int round = 0; round < 3; ++round) {
    for (std::uint64_t mount = 0; mount < kMounts; ++mount) {
      ListingCache::MountNote* note = nullptr;
      const FileSystemTrust trust = cache.trust_of(
          identity(mount),
          [&] {
            ++asked;
            return mount % 2 == 0 ? kLocal : FileSystemTrust{StampTrust::share};
          },
          note);
      ASSERT_NE(note, nullptr) << mount;
      EXPECT_EQ(trust.kind, mount % 2 == 0 ? StampTrust::local : StampTrust::share) << mount;
      const StampTime stamp = kNoon + kSecond * static_cast<std::int64_t>(mount + round);
      EXPECT_EQ(ListingCache::newest_stamp(note, stamp), stamp) << mount;
    }
  }
  EXPECT_EQ(asked, static_cast<int>(kMounts));
}

TEST(ListingCache, BudgetOfZeroKeepsNothing) {
  ListingCache cache(0);
  EXPECT_FALSE(cache.enabled());
  cache.begin_search();
  const DirectoryState s = state_of(1, kNoon - kMinute, kNoon - kMinute);
  keep(cache, listing_of(s, {"a"}), kNoon, kLocal);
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
  std::vector<DirectoryState> states;
  for (std::uint64_t file = 1; file <= 20; ++file) {
    states.push_back(state_of(file, kNoon - kMinute, kNoon - kMinute));
    keep(cache, listing_of(states.back(), names), kNoon, kLocal);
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
    keep(cache, listing_of(settled(file), names), kNoon, kLocal);
  }
  ASSERT_EQ(cache.size(), 4u);
  // Full of its own folders, a search keeps no more...
  keep(cache, listing_of(settled(8), names), kNoon, kLocal);
  EXPECT_EQ(cache.find(settled(8)), nullptr);
  // ...but a later one lets go of them again: it uses 3, then 1; 2 and 4
  // were last used earlier.
  cache.begin_search();
  ASSERT_NE(cache.find(settled(3)), nullptr);
  ASSERT_NE(cache.find(settled(1)), nullptr);
  keep(cache, listing_of(settled(5), names), kNoon, kLocal);
  keep(cache, listing_of(settled(6), names), kNoon, kLocal);
  for (std::uint64_t file = 1; file <= 6; ++file) {
    EXPECT_EQ(cache.find(settled(file)) != nullptr, file != 2 && file != 4) << file;
  }
  // Everything left was used in this search: nothing more is kept.
  keep(cache, listing_of(settled(7), names), kNoon, kLocal);
  EXPECT_EQ(cache.find(settled(7)), nullptr);
  EXPECT_EQ(cache.size(), 4u);
}

TEST(ListingCache, AListingKeptAgainReplacesTheOldOne) {
  ListingCache cache;
  const std::size_t bare = cache.bytes();
  cache.begin_search();
  const DirectoryState before = state_of(9, kNoon - 2 * kMinute, kNoon - 2 * kMinute);
  keep(cache, listing_of(before, hundred_names()), kNoon, kLocal);
  const DirectoryState after = state_of(9, kNoon - kMinute, kNoon - kMinute);
  const auto small = listing_of(after, {"only"});
  keep(cache, small, kNoon, kLocal);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), bare + small->bytes());
  EXPECT_EQ(cache.find(before), nullptr);
  EXPECT_EQ(cache.find(after), small);
}

TEST(ListingCache, LookupsOfAWalkGoOnUntilAsManyAsWereKeptAreServed) {
  StampTime clock = kNoon;
  ListingCache cache(ListingCache::kDefaultBudget, [&clock] { return clock; });
  cache.begin_search();
  cache.begin_walk();
  // Nothing was kept when the walk began: nothing is looked up.
  EXPECT_FALSE(cache.may_find());
  const StampTime began = cache.now();
  const DirectoryState first = state_of(1, began - kMinute, began - kMinute);
  const DirectoryState second = state_of(2, began - kMinute, began - kMinute);
  keep(cache, listing_of(first, {"a"}), began, kLocal);
  keep(cache, listing_of(second, {"b"}), began, kLocal);
  EXPECT_FALSE(cache.may_find());
  cache.begin_walk();
  EXPECT_TRUE(cache.may_find());
  EXPECT_TRUE(cache.keeping());
  cache.stop_keeping();
  EXPECT_FALSE(cache.keeping());
  EXPECT_TRUE(cache.may_find());
  ASSERT_NE(cache.find(first), nullptr);
  EXPECT_EQ(cache.find(state_of(3, began - kMinute, began - kMinute)), nullptr);
  EXPECT_TRUE(cache.may_find());
  ASSERT_NE(cache.find(second), nullptr);
  EXPECT_FALSE(cache.may_find());
}

// Workers of a walk put what they keep or let go off until it ends, so
// that they do not wait for each other at a shard's lock; outside a walk
// it is done at once. Many workers put off at once, and each of the
// walk's keeps and drops is done by its end.
TEST(ListingCache, WhatAWalkKeepsOrLetsGoIsDoneWhenItEnds) {
  ListingCache cache(ListingCache::kDefaultBudget, [] { return kNoon; });
  cache.begin_search();
  const StampTime old = kNoon - kMinute;
  const auto gone = listing_of(state_of(1, old, old), {"a"});
  keep(cache, gone, kNoon, kLocal);
  ASSERT_EQ(cache.find(gone->state()), gone);

  cache.begin_walk();
  constexpr int kWorkers = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&cache, w, old] {
      for (int i = 0; i < kEach; ++i) {
        keep(cache, listing_of(state_of(100 + w * kEach + i, old, old), {"x"}), kNoon, kLocal);
      }
    });
  }
  cache.let_go(gone->state());
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(cache.find(gone->state()), gone);
  EXPECT_EQ(cache.find(state_of(100, old, old)), nullptr);
  EXPECT_EQ(cache.counts().kept, 1u);
  cache.end_walk();

  EXPECT_EQ(cache.find(gone->state()), nullptr);
  EXPECT_EQ(cache.size(), std::size_t{kWorkers * kEach});
  EXPECT_EQ(cache.counts().kept, std::uint64_t{1 + kWorkers * kEach});
  EXPECT_EQ(cache.counts().dropped, 1u);
  for (int i = 0; i < kWorkers * kEach; ++i) {
    ASSERT_NE(cache.find(state_of(100 + i, old, old)), nullptr) << i;
  }
  // Done with the walk: what comes now is done at once.
  const auto later = listing_of(state_of(2, old, old), {"b"});
  keep(cache, later, kNoon, kLocal);
  EXPECT_EQ(cache.find(later->state()), later);
}

// A walk on a pool that put off much has it done there after the walk;
// whatever comes next sees all of it, however soon it comes, and the cache
// goes only once it is done.
TEST(ListingCache, WhatAPoolsWalkPutOffIsDoneBeforeAnythingLooks) {
  tbb::task_arena arena(8);
  const StampTime old = kNoon - kMinute;
  for (int round = 0; round < 16; ++round) {
    // Shards that take theirs on threads of their own, and on one.
    const int folders = round / 4 % 2 == 0 ? 6000 : 1000;
    ListingCache cache(ListingCache::kDefaultBudget, [] { return kNoon; });
    cache.begin_search();
    cache.begin_walk();
    arena.execute([&] {
      tbb::parallel_for(0, folders, [&](int i) {
        keep(cache, listing_of(state_of(100 + i, old, old), {"x", "y"}), kNoon, kLocal);
      });
      cache.end_walk();
    });
    switch (round % 4) {
      case 0:
        EXPECT_EQ(cache.size(), static_cast<std::size_t>(folders));
        break;
      case 1:
        EXPECT_EQ(cache.counts().kept, static_cast<std::uint64_t>(folders));
        break;
      case 2:
        EXPECT_NE(cache.find(state_of(100 + folders - 1, old, old)), nullptr);
        break;
      default:
        break;  // only the cache's end waits
    }
  }
}

#ifdef TOVREN_MEASURES_MALLOC
// What the budget counts of a kept folder covers what it really takes: a
// tree of empty folders, the least a folder can cost, stays within it.
TEST(ListingCache, CountsWhatAnEmptyFolderReallyCosts) {
  constexpr std::uint64_t kFolders = 20000;
  const std::size_t before = mallinfo2().uordblks;
  {
    ListingCache cache(std::size_t{1} << 30);
    cache.begin_search();
    const std::size_t bare = cache.bytes();
    for (std::uint64_t file = 1; file <= kFolders; ++file) {
      keep(cache, listing_of(state_of(file, kNoon - kMinute, kNoon - kMinute), {}), kNoon, kLocal);
    }
    ASSERT_EQ(cache.size(), kFolders);
    const std::size_t taken = mallinfo2().uordblks - before;
    EXPECT_GE(cache.bytes() - bare, taken - bare) << "counted as taking less than it does";
  }
}

// A walk that keeps far more than the budget holds: what it took in, the
// tables grown for it and what it put off until its end, all stay within
// the budget.
TEST(ListingCache, AWalkPastTheBudgetTakesNoMoreThanIt) {
  constexpr std::uint64_t kFolders = 20000;
  constexpr std::size_t kBudget = std::size_t{1} << 20;
  ListingCache cache(kBudget);
  cache.begin_search();
  const std::size_t before = mallinfo2().uordblks;
  cache.begin_walk();
  for (std::uint64_t file = 1; file <= kFolders; ++file) {
    keep(cache, listing_of(state_of(file, kNoon - kMinute, kNoon - kMinute), {}), kNoon, kLocal);
  }
  cache.end_walk();
  ASSERT_GT(cache.size(), 0u);
  ASSERT_LT(cache.size(), kFolders);
  EXPECT_LE(mallinfo2().uordblks - before, kBudget) << cache.size() << " folders kept";
}
#endif

// Workers keep and look up listings of their own and of each other at once,
// holding what they found while others replace it.
TEST(ListingCache, ServesManyWorkersAtOnce) {
  const auto names = hundred_names();
  const std::size_t budget = 64 * listing_of(state_of(0, kNoon, kNoon), names)->bytes();
  ListingCache cache(budget);
  cache.begin_search();
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const std::uint64_t file = static_cast<std::uint64_t>((t * 7 + round) % 96);
        const StampTime stamp = kNoon - kMinute - nanoseconds(round % 3);
        const DirectoryState s = state_of(file, stamp, stamp);
        if (const auto found = cache.find(s)) {
          if (found->state() != s || found->entries().size() != names.size() ||
              found->name(found->entries().back()) != names.back()) {
            wrong.fetch_add(1);
          }
        } else {
          keep(cache, listing_of(s, names), kNoon, kLocal);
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
