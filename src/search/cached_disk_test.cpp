#include "search/cached_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/run_flags.h"
#include "search/depth_decision.h"
#include "search/listing_cache.h"
#include "search/search_phases.h"
#include "search/stand_in_disk.h"

// The worker pool is configured by the environment that traversal_test.cpp
// registers for this test program.

namespace tovren {
namespace {

using namespace std::chrono_literals;

// A moment on the clock the stand-in stamps with; the test moves it on.
const StampTime kStart = StandInDisk::kMade;

static_assert(StampedDisk<StandInDisk>);

// Every hit of one search, as sorted "path" lines, the phase first.
template <typename D>
std::vector<std::string> search(D& disk, bool stopped = false, const std::string& folder = "top") {
  std::mutex lock;
  std::vector<std::string> hits;
  auto record = [&](const WalkEntry& entry) {
    std::string line = entry.phase == Phase::first ? "1 " : "2 ";
    append_joined_path(line, entry.parent, entry.name);
    std::lock_guard guard(lock);
    hits.push_back(line);
  };
  RunFlags flags;
  flags.stopped.store(stopped);
  const DepthLevel level = choose_depth_level(disk, folder);
  search_tree(disk, folder, level, MatchContext{"", flags, record});
  std::sort(hits.begin(), hits.end());
  return hits;
}

// The tree every case starts from, at level two: a chain of folders and an
// empty one.
void grow(StandInDisk& disk) {
  for (const char* file : {"top.txt", "a/f1", "a/b/f2", "a/b/c/f3", "a/b/c/d/f4", "e/f5"}) {
    disk.add(file);
  }
  disk.add("a/b/empty", EntryType::directory);
}

struct Case {
  const char* what;
  std::function<void(StandInDisk&)> before;  // before the first search
  std::function<void(StandInDisk&)> change;  // between the two
  int listings_again;                        // what the second search reads from the disk
};

// The second search reads every listing a walk without the cache reads.
constexpr int kAll = -1;

const StampTime settled = kStart - 1h;

// The clock of a server an hour behind this machine's, in whole seconds.
StampTime server_now(StampTime now) {
  return std::chrono::floor<std::chrono::seconds>(now - 1h);
}

const Case kCases[] = {
    {"nothing changed, stamps settled", nullptr, nullptr, 0},
    {"nothing changed, stamps within the margin",
     [](StandInDisk& d) {
       const StampTime now = d.now();
       d.set_stamps_everywhere(now - 1s);
     },
     nullptr, kAll},
    {"a file added three levels down", nullptr, [](StandInDisk& d) { d.add("a/b/c/new"); }, 1},
    {"a file removed", nullptr, [](StandInDisk& d) { d.remove("a/b/f2"); }, 1},
    // Read by the depth decision, which stops at the first folder that is
    // not empty, and then whole by the search.
    {"a file added at the top", nullptr, [](StandInDisk& d) { d.add("new"); }, 2},
    {"an empty folder given a file", nullptr, [](StandInDisk& d) { d.add("a/b/empty/now"); }, 1},
    {"only the modification stamp changed", nullptr,
     [](StandInDisk& d) {
       const StampTime now = d.now();
       d.set_stamps("a/b", now, settled);
     },
     1},
    {"only the status-change stamp changed", nullptr,
     [](StandInDisk& d) {
       const StampTime now = d.now();
       d.set_stamps("a/b", settled, now);
     },
     1},
    {"a folder made anew with its old stamps", nullptr,
     [](StandInDisk& d) {
       d.remake("a/b/c");
       d.set_stamps("a/b/c", settled, settled);
     },
     1},
    {"device not trusted",
     [](StandInDisk& d) { d.set_mount(2, 2, FileSystemTrust{StampTrust::none}); }, nullptr, kAll},
    // A share's stamps are judged only against the newest stamp its server
    // gave, never against this machine's clock.
    {"a share, every folder stamped in one moment",
     [](StandInDisk& d) {
       const StampTime now = d.now();
       d.set_mount(3, 3, FileSystemTrust{StampTrust::share});
       d.set_stamps_everywhere(now - 10min);
     },
     nullptr, kAll},
    // Its clock an hour behind, whole seconds: the top, just changed, looks
    // an hour old here, yet it is the newest stamp seen there, and is read
    // again (by the depth decision and by the search); the rest, stamped
    // long before it, is not.
    {"a share an hour behind, nothing changed",
     [](StandInDisk& d) {
       const StampTime now = d.now();
       d.set_mount(3, 3, FileSystemTrust{StampTrust::share});
       d.set_stamps_everywhere(now - 3h);
       d.set_stamps("", server_now(now), server_now(now));
     },
     nullptr, 2},
    {"a share an hour behind, a change within the second its top was stamped",
     [](StandInDisk& d) {
       const StampTime now = d.now();
       d.set_mount(3, 3, FileSystemTrust{StampTrust::share});
       d.set_stamps_everywhere(now - 3h);
       d.set_stamps("", server_now(now), server_now(now));
     },
     [](StandInDisk& d) {
       const DirectoryStamps before = d.node("").state.stamps;
       d.add("new");
       d.node("").state.stamps = before;
     },
     2},
    {"a listing that failed half-way", [](StandInDisk& d) { d.cut_listing_short("a/b/c"); },
     nullptr, 1},
};

// Each case: a session searches, the tree changes, and the session searches
// again; that search must equal a fresh walk of the tree as it is then, and
// read from the disk only what changed.
TEST(CachedDisk, SecondSearchReadsOnlyWhatChanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    StandInDisk disk;
    disk.set_now(kStart - 2h);
    grow(disk);
    disk.set_stamps_everywhere(settled);
    disk.set_now(kStart);
    if (c.before) c.before(disk);
    ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
    CachedDisk<StandInDisk> cached(disk, cache);
    const auto first = search(cached);
    ASSERT_EQ(first, search(disk));
    disk.set_now(disk.now() + 1h);
    if (c.change) c.change(disk);
    disk.set_now(disk.now() + 1min);
    disk.reset_counts();
    cache.begin_search();
    const auto again = search(cached);
    const int listings = disk.listings();
    disk.reset_counts();
    EXPECT_EQ(again, search(disk));
    EXPECT_EQ(listings, c.listings_again == kAll ? disk.listings() : c.listings_again);
    EXPECT_EQ(disk.late_state_reads(), 0) << "stamps read once the listing had begun";
  }
}

// A folder changes while it is listed, in the tick of the clock its stamps
// were set in, so that they do not move, and the listing takes long: the
// reading began within the margin of those stamps, and the listing is not
// kept. The next search reads the folder again and finds the change.
TEST(CachedDisk, AChangeInTheTickOfTheStampsIsNeverMissed) {
  for (int run = 0; run < 20 && !HasFailure(); ++run) {
    StandInDisk disk;
    disk.set_now(kStart - 2h);
    grow(disk);
    disk.add("a/b/late");
    disk.hide("a/b/late");
    disk.set_stamps_everywhere(settled);
    disk.set_now(kStart);
    disk.set_stamps("a/b", kStart - 1s, kStart - 1s);
    std::atomic<bool> changed{false};
    disk.while_listing = [&](StandInDisk& d, const std::string& path, std::size_t entries) {
      if (path != "a/b" || entries != 1 || changed.exchange(true)) return;
      const DirectoryStamps before = d.node("a/b").state.stamps;
      d.reveal("a/b/late");
      d.node("a/b").state.stamps = before;
      d.set_now(d.now() + 1h);
    };
    ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
    CachedDisk<StandInDisk> cached(disk, cache);
    (void)search(cached);
    ASSERT_TRUE(changed.load());
    cache.begin_search();
    const auto again = search(cached);
    EXPECT_EQ(again, search(disk));
    EXPECT_NE(std::find(again.begin(), again.end(), "2 " + StandInDisk::key_of("a/b/late")),
              again.end());
  }
}

// The depth decision's listing serves the search, with or without types,
// and the folders it holds are still walked.
TEST(CachedDisk, OneSearchListsTheFolderOnce) {
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "without types");
    StandInDisk disk;
    disk.set_now(kStart - 1h);
    disk.set_typed(typed);
    for (int i = 0; i < 3000; ++i) disk.add("photo" + std::to_string(i));
    for (int i = 0; i < 20; ++i) disk.add("empty" + std::to_string(i), EntryType::directory);
    disk.set_now(kStart);
    ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
    CachedDisk<StandInDisk> cached(disk, cache);
    const auto hits = search(cached);
    EXPECT_EQ(disk.node("").listings.load(), 1);
    // The device's trust is asked once, not per directory.
    EXPECT_EQ(disk.trust_questions(), 1);
    EXPECT_EQ(hits, search(disk));
    EXPECT_EQ(hits.size(), 3020u);
  }
}

TEST(CachedDisk, KeptEmptyFolderIsNotOpenedAgain) {
  StandInDisk disk;
  disk.set_now(kStart - 1h);
  for (int i = 0; i < 50; ++i) disk.add("empty" + std::to_string(i), EntryType::directory);
  disk.set_now(kStart);
  ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
  CachedDisk<StandInDisk> cached(disk, cache);
  const auto first = search(cached);
  // Each is opened by the depth decision only; the walk reads it by name.
  EXPECT_EQ(disk.node("empty7").opens.load(), 1);
  disk.reset_counts();
  EXPECT_EQ(search(cached), first);
  EXPECT_EQ(disk.opens(), disk.node("").opens.load());
  // Given an entry, it is opened and listed as before.
  disk.set_now(disk.now() + 1min);
  disk.add("empty7/now");
  disk.set_now(disk.now() + 1min);
  const auto again = search(cached);
  EXPECT_EQ(again, search(disk));
  EXPECT_EQ(again.size(), first.size() + 1);
}

TEST(CachedDisk, KeepsTheTypesTheWalkAskedFor) {
  StandInDisk disk;
  disk.set_now(kStart - 1h);
  grow(disk);
  disk.set_typed(false);
  disk.set_now(kStart);
  ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
  CachedDisk<StandInDisk> cached(disk, cache);
  const auto first = search(cached);
  EXPECT_GT(disk.type_questions(), 0);
  disk.reset_counts();
  EXPECT_EQ(search(cached), first);
  EXPECT_EQ(disk.type_questions(), 0);
  EXPECT_EQ(disk.listings(), 0);
}

// A stopped search leaves its folders half read: none of that may stand
// for a whole listing later.
TEST(CachedDisk, StoppedSearchKeepsNoListingCutShort) {
  StandInDisk disk;
  disk.set_now(kStart - 1h);
  // The walk of "a" stops at its first entry.
  for (int i = 0; i < 20; ++i) disk.add("a/file" + std::to_string(i));
  disk.add("a/b/c/deep");
  disk.set_now(kStart);
  ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
  CachedDisk<StandInDisk> cached(disk, cache);
  (void)search(cached, true);
  cache.begin_search();
  EXPECT_EQ(search(cached), search(disk));
}

// A budget filled by one folder's tree makes room for the next folder
// searched, by letting go of what no later search used.
TEST(CachedDisk, AFullBudgetKeepsAgainOnceFoldersAreLetGo) {
  StandInDisk disk;
  for (const char* tree : {"x", "y"}) {
    for (int d = 0; d < 40; ++d) {
      for (int f = 0; f < 20; ++f) {
        disk.add(std::string(tree) + "/d" + std::to_string(d) + "/f" + std::to_string(f));
      }
    }
  }
  disk.set_stamps_everywhere(disk.now() - 1h);
  // Room for one tree of 41 folders, not for two.
  ListingCache cache(48 << 10, [&disk] { return disk.now(); });
  CachedDisk<StandInDisk> cached(disk, cache);
  const auto search_of = [&](const char* tree) {
    cache.begin_search();
    return search(cached, false, StandInDisk::key_of(tree));
  };
  (void)search_of("x");
  EXPECT_EQ(cache.counts().kept, 41u);
  // Workers that make room at once may take each other's: a few may miss.
  (void)search_of("y");
  EXPECT_GE(cache.counts().kept, 30u) << "nothing let go to make room";
  EXPECT_GT(cache.counts().dropped, 0u);
  EXPECT_EQ(search_of("y"), search(disk, false, StandInDisk::key_of("y")));
  EXPECT_LE(cache.counts().read, 11u);
  EXPECT_LE(cache.bytes(), cache.budget());
}

// A share whose folders were all made in one go, their stamps as new as its
// newest: kept by the search that sees them as the one before did, a margin
// later, and served from the search after.
TEST(CachedDisk, AShareCopiedInOneGoIsKeptOnceSeenTwice) {
  StandInDisk disk;
  grow(disk);
  disk.set_mount(3, 3, FileSystemTrust{StampTrust::share});
  disk.set_stamps_everywhere(server_now(disk.now()));
  ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
  CachedDisk<StandInDisk> cached(disk, cache);
  const std::vector<std::string> fresh = search(disk);
  const std::uint64_t folders = static_cast<std::uint64_t>(disk.listings());
  for (const std::uint64_t kept : {0, 1, 1}) {
    cache.begin_search();
    EXPECT_EQ(search(cached), fresh);
    const CacheCounts counts = cache.counts();
    EXPECT_EQ(counts.kept > 0, kept == 1 && counts.read > 0) << counts.read;
    disk.set_now(disk.now() + 1min);
  }
  EXPECT_EQ(cache.counts().read, 0u);
  EXPECT_GE(cache.counts().served, folders - 2);
}

TEST(CachedDisk, OffReadsEverythingEachTime) {
  StandInDisk disk;
  disk.set_now(kStart - 1h);
  grow(disk);
  disk.set_now(kStart);
  ListingCache cache(0, [&disk] { return disk.now(); });
  CachedDisk<StandInDisk> cached(disk, cache);
  const auto first = search(cached);
  const int listings = disk.listings();
  disk.reset_counts();
  EXPECT_EQ(search(cached), first);
  EXPECT_EQ(disk.listings(), listings);
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace tovren
