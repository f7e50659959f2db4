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

// The worker pool is configured by the environment that traversal_test.cpp
// registers for this test program.

namespace tovren {
namespace {

using namespace std::chrono_literals;

// A moment on the clock the stand-in stamps with; the test moves it on.
const StampTime kStart = StampTime{} + std::chrono::hours(24 * 365 * 56);

// A disk held in memory whose directories carry an identity and two stamps,
// stamped on every change of their entries with the test's clock, and that
// counts what the walk asks of it, per directory.
class MemoryDisk {
 public:
  struct Node {
    EntryType type = EntryType::directory;
    std::vector<std::string> children;
    DirectoryState state;
    std::string target;  // where a link leads
    mutable std::atomic<int> opens{0};
    mutable std::atomic<int> listings{0};  // listings read from their start
  };

  explicit MemoryDisk(StampTime& clock) : clock_(clock) { make("", EntryType::directory); }

  // Setting up and changing the tree, between searches only.
  void add(const std::string& path, EntryType type = EntryType::file) {
    const std::size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    if (nodes_.count(key(parent)) == 0) add(parent, EntryType::directory);
    make(path, type);
    node(parent).children.push_back(path.substr(cut == std::string::npos ? 0 : cut + 1));
    stamp(parent);
  }
  void link(const std::string& path, const std::string& target) {
    add(path, EntryType::symlink);
    node(path).target = key(target);
  }
  void remove(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    auto& children = node(parent).children;
    children.erase(std::find(children.begin(), children.end(), path.substr(cut + 1)));
    stamp(parent);
  }
  // The directory removed and made anew at once: a new object, its stamps
  // set back to the old ones, as a restore or `touch -d` can.
  void remake(const std::string& path) {
    Node& n = node(path);
    n.children.clear();
    n.state.identity.low = ++files_;
  }
  void set_stamps(const std::string& path, StampTime modified, StampTime changed) {
    node(path).state.stamps = {modified, changed};
  }
  void set_stamps_everywhere(StampTime when) {
    for (auto& [_, n] : nodes_) n->state.stamps = {when, when};
  }
  void set_device(std::uint64_t device, FileSystemTrust trust) {
    for (auto& [_, n] : nodes_) n->state.identity.device = device;
    trust_[device] = trust;
  }
  Node& node(const std::string& path) { return *nodes_.at(key(path)); }

  bool typed = true;
  std::string cut_short;  // the directory whose listing fails half-way

  int listings() const {
    int total = 0;
    for (const auto& [_, n] : nodes_) total += n->listings.load();
    return total;
  }
  int opens() const {
    int total = 0;
    for (const auto& [_, n] : nodes_) total += n->opens.load();
    return total;
  }
  int type_questions() const { return type_questions_.load(); }
  int trust_questions() const { return trust_questions_.load(); }
  void reset_counts() {
    for (auto& [_, n] : nodes_) n->opens = n->listings = 0;
    type_questions_ = trust_questions_ = 0;
  }

  static std::string key(const std::string& path) {
    std::string k = "top";
    if (path.empty()) return k;
    k.push_back(kPathSeparator);
    for (const char c : path) k.push_back(c == '/' ? kPathSeparator : c);
    return k;
  }

  class Handle {
   public:
    explicit Handle(MemoryDisk& disk) : disk_(disk) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool open(const std::string& path, bool follow_link) { return take(path, follow_link); }
    bool open_in(const Handle& parent, std::string_view name, bool follow_link) {
      if (parent.node_ == nullptr) return false;
      return take(parent.key_ + kPathSeparator + std::string(name), follow_link);
    }
    bool next(ListedEntry& entry) {
      if (node_ == nullptr) return false;
      if (next_ == 0) node_->listings.fetch_add(1);
      if (next_ >= node_->children.size()) return false;
      if (key_ == disk_.cut_short_key() && next_ * 2 >= node_->children.size()) {
        whole_ = false;
        return false;
      }
      const std::string& name = node_->children[next_++];
      entry.name = name;
      entry.type = disk_.typed ? disk_.type_at(key_ + kPathSeparator + name) : EntryType::unknown;
      return true;
    }
    EntryType type_of(std::string_view name) const {
      disk_.type_questions_.fetch_add(1);
      return disk_.type_at(key_ + kPathSeparator + std::string(name));
    }
    void close() { node_ = nullptr; }
    bool starved() const { return false; }
    bool read_state(DirectoryState& state) const {
      if (node_ == nullptr) return false;
      state = node_->state;
      return true;
    }
    bool read_state_of(std::string_view name, bool follow_link, DirectoryState& state) const {
      const Node* n = disk_.resolve(key_ + kPathSeparator + std::string(name), follow_link);
      if (node_ == nullptr || n == nullptr) return false;
      state = n->state;
      return true;
    }
    FileSystemTrust stamp_trust() const {
      disk_.trust_questions_.fetch_add(1);
      return disk_.trust_[node_->state.identity.device];
    }
    bool listed_whole() const { return whole_; }

   private:
    bool take(const std::string& key, bool follow_link) {
      node_ = disk_.resolve(key, follow_link);
      if (node_ == nullptr) return false;
      node_->opens.fetch_add(1);
      key_ = key;
      next_ = 0;
      whole_ = true;
      return true;
    }

    MemoryDisk& disk_;
    const Node* node_ = nullptr;
    std::string key_;
    std::size_t next_ = 0;
    bool whole_ = true;
  };

  Handle handle() { return Handle(*this); }

 private:
  void make(const std::string& path, EntryType type) {
    auto made = std::make_unique<Node>();
    made->type = type;
    made->state.identity = {1, 0, ++files_};
    made->state.stamps = {clock_, clock_};
    nodes_[key(path)] = std::move(made);
  }
  void stamp(const std::string& path) { node(path).state.stamps = {clock_, clock_}; }
  std::string cut_short_key() const { return cut_short.empty() ? "" : key(cut_short); }

  // The directory `key` names, a link followed where asked; null for none.
  const Node* resolve(const std::string& key, bool follow_link) const {
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) return nullptr;
    const Node* n = found->second.get();
    if (n->type == EntryType::symlink && follow_link) return resolve(n->target, false);
    return n->type == EntryType::directory ? n : nullptr;
  }
  EntryType type_at(const std::string& key) const {
    const auto found = nodes_.find(key);
    return found == nodes_.end() ? EntryType::unknown : found->second->type;
  }

  StampTime& clock_;
  std::map<std::string, std::unique_ptr<Node>> nodes_;
  std::map<std::uint64_t, FileSystemTrust> trust_ = {{1, FileSystemTrust{StampTrust::local}}};
  std::uint64_t files_ = 0;
  std::atomic<int> type_questions_{0};
  std::atomic<int> trust_questions_{0};
};

static_assert(StampedDisk<MemoryDisk>);

// Every hit of one search, as sorted "path" lines, the phase first.
template <typename D>
std::vector<std::string> search(D& disk, bool stopped = false) {
  const std::string folder = "top";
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
void grow(MemoryDisk& disk) {
  for (const char* file : {"top.txt", "a/f1", "a/b/f2", "a/b/c/f3", "a/b/c/d/f4", "e/f5"}) {
    disk.add(file);
  }
  disk.add("a/b/empty", EntryType::directory);
}

struct Case {
  const char* what;
  std::function<void(MemoryDisk&, StampTime& clock)> before;  // before the first search
  std::function<void(MemoryDisk&, StampTime& clock)> change;  // between the two
  int listings_again;  // what the second search reads from the disk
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
     [](MemoryDisk& d, StampTime& now) { d.set_stamps_everywhere(now - 1s); }, nullptr, kAll},
    {"a file added three levels down", nullptr,
     [](MemoryDisk& d, StampTime&) { d.add("a/b/c/new"); }, 1},
    {"a file removed", nullptr, [](MemoryDisk& d, StampTime&) { d.remove("a/b/f2"); }, 1},
    // Read by the depth decision, which stops at the first folder that is
    // not empty, and then whole by the search.
    {"a file added at the top", nullptr, [](MemoryDisk& d, StampTime&) { d.add("new"); }, 2},
    {"an empty folder given a file", nullptr,
     [](MemoryDisk& d, StampTime&) { d.add("a/b/empty/now"); }, 1},
    {"only the modification stamp changed", nullptr,
     [](MemoryDisk& d, StampTime& now) { d.set_stamps("a/b", now, settled); }, 1},
    {"only the status-change stamp changed", nullptr,
     [](MemoryDisk& d, StampTime& now) { d.set_stamps("a/b", settled, now); }, 1},
    {"a folder made anew with its old stamps", nullptr,
     [](MemoryDisk& d, StampTime&) {
       d.remake("a/b/c");
       d.set_stamps("a/b/c", settled, settled);
     },
     1},
    {"device not trusted",
     [](MemoryDisk& d, StampTime&) { d.set_device(2, FileSystemTrust{StampTrust::none}); }, nullptr,
     kAll},
    // A share's stamps are judged only against the newest stamp its server
    // gave, never against this machine's clock.
    {"a share, every folder stamped in one moment",
     [](MemoryDisk& d, StampTime& now) {
       d.set_device(3, FileSystemTrust{StampTrust::share});
       d.set_stamps_everywhere(now - 10min);
     },
     nullptr, kAll},
    // Its clock an hour behind, whole seconds: the top, just changed, looks
    // an hour old here, yet it is the newest stamp seen there, and is read
    // again (by the depth decision and by the search); the rest, stamped
    // long before it, is not.
    {"a share an hour behind, nothing changed",
     [](MemoryDisk& d, StampTime& now) {
       d.set_device(3, FileSystemTrust{StampTrust::share});
       d.set_stamps_everywhere(now - 3h);
       d.set_stamps("", server_now(now), server_now(now));
     },
     nullptr, 2},
    {"a share an hour behind, a change within the second its top was stamped",
     [](MemoryDisk& d, StampTime& now) {
       d.set_device(3, FileSystemTrust{StampTrust::share});
       d.set_stamps_everywhere(now - 3h);
       d.set_stamps("", server_now(now), server_now(now));
     },
     [](MemoryDisk& d, StampTime& now) {
       const DirectoryStamps before = d.node("").state.stamps;
       d.add("new");
       d.node("").state.stamps = before;
       (void)now;
     },
     2},
    {"a listing that failed half-way", [](MemoryDisk& d, StampTime&) { d.cut_short = "a/b/c"; },
     nullptr, 1},
};

// Each case: a session searches, the tree changes, and the session searches
// again; that search must equal a fresh walk of the tree as it is then, and
// read from the disk only what changed.
TEST(CachedDisk, SecondSearchReadsOnlyWhatChanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    StampTime now = kStart - 2h;
    MemoryDisk disk(now);
    grow(disk);
    disk.set_stamps_everywhere(settled);
    now = kStart;
    if (c.before) c.before(disk, now);
    ListingCache cache(ListingCache::kDefaultBudget, [&now] { return now; });
    CachedDisk<MemoryDisk> cached(disk, cache);
    const auto first = search(cached);
    ASSERT_EQ(first, search(disk));
    now += 1h;
    if (c.change) c.change(disk, now);
    now += 1min;
    disk.reset_counts();
    cache.begin_search();
    const auto again = search(cached);
    const int listings = disk.listings();
    disk.reset_counts();
    EXPECT_EQ(again, search(disk));
    EXPECT_EQ(listings, c.listings_again == kAll ? disk.listings() : c.listings_again);
  }
}

// The depth decision's listing serves the search, with or without types,
// and the folders it holds are still walked.
TEST(CachedDisk, OneSearchListsTheFolderOnce) {
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "without types");
    StampTime now = kStart - 1h;
    MemoryDisk disk(now);
    disk.typed = typed;
    for (int i = 0; i < 3000; ++i) disk.add("photo" + std::to_string(i));
    for (int i = 0; i < 20; ++i) disk.add("empty" + std::to_string(i), EntryType::directory);
    now = kStart;
    ListingCache cache(ListingCache::kDefaultBudget, [&now] { return now; });
    CachedDisk<MemoryDisk> cached(disk, cache);
    const auto hits = search(cached);
    EXPECT_EQ(disk.node("").listings.load(), 1);
    // The device's trust is asked once, not per directory.
    EXPECT_EQ(disk.trust_questions(), 1);
    EXPECT_EQ(hits, search(disk));
    EXPECT_EQ(hits.size(), 3020u);
  }
}

TEST(CachedDisk, KeptEmptyFolderIsNotOpenedAgain) {
  StampTime now = kStart - 1h;
  MemoryDisk disk(now);
  for (int i = 0; i < 50; ++i) disk.add("empty" + std::to_string(i), EntryType::directory);
  now = kStart;
  ListingCache cache(ListingCache::kDefaultBudget, [&now] { return now; });
  CachedDisk<MemoryDisk> cached(disk, cache);
  const auto first = search(cached);
  // Each is opened by the depth decision only; the walk reads it by name.
  EXPECT_EQ(disk.node("empty7").opens.load(), 1);
  disk.reset_counts();
  EXPECT_EQ(search(cached), first);
  EXPECT_EQ(disk.opens(), disk.node("").opens.load());
  // Given an entry, it is opened and listed as before.
  now += 1min;
  disk.add("empty7/now");
  now += 1min;
  const auto again = search(cached);
  EXPECT_EQ(again, search(disk));
  EXPECT_EQ(again.size(), first.size() + 1);
}

TEST(CachedDisk, KeepsTheTypesTheWalkAskedFor) {
  StampTime now = kStart - 1h;
  MemoryDisk disk(now);
  grow(disk);
  disk.typed = false;
  now = kStart;
  ListingCache cache(ListingCache::kDefaultBudget, [&now] { return now; });
  CachedDisk<MemoryDisk> cached(disk, cache);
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
  StampTime now = kStart - 1h;
  MemoryDisk disk(now);
  // The walk of "a" stops at its first entry.
  for (int i = 0; i < 20; ++i) disk.add("a/file" + std::to_string(i));
  disk.add("a/b/c/deep");
  now = kStart;
  ListingCache cache(ListingCache::kDefaultBudget, [&now] { return now; });
  CachedDisk<MemoryDisk> cached(disk, cache);
  (void)search(cached, true);
  cache.begin_search();
  EXPECT_EQ(search(cached), search(disk));
}

TEST(CachedDisk, OffReadsEverythingEachTime) {
  StampTime now = kStart - 1h;
  MemoryDisk disk(now);
  grow(disk);
  now = kStart;
  ListingCache cache(0, [&now] { return now; });
  CachedDisk<MemoryDisk> cached(disk, cache);
  const auto first = search(cached);
  const int listings = disk.listings();
  disk.reset_counts();
  EXPECT_EQ(search(cached), first);
  EXPECT_EQ(disk.listings(), listings);
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace tovren
