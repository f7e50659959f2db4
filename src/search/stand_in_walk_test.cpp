// The walk on a disk held in memory: what only a failing or unusual file
// system shows, made to happen at chosen points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/run_flags.h"
#include "search/cached_disk.h"
#include "search/depth_decision.h"
#include "search/listing_cache.h"
#include "search/search_phases.h"
#include "search/stand_in_disk.h"
#include "text/text_traits.h"

namespace tovren {
namespace {

// Every hit as "phase depth path", the path below the folder with "/", in
// the order the workers handed them over.
class Recorder {
 public:
  void operator()(const WalkEntry& hit) {
    std::string full;
    append_joined_path(full, hit.parent, hit.name);
    const std::string prefix = StandInDisk::key_of("") + kPathSeparator;
    std::string relative = full.compare(0, prefix.size(), prefix) == 0
                               ? full.substr(prefix.size())
                               : "outside the folder: " + full;
    std::replace(relative.begin(), relative.end(), kPathSeparator, '/');
    // What the walk says of the folder's path is what a look at it finds.
    const TextTraits traits = traits_of(hit.parent);
    const bool known = hit.parent_traits.utf8 == traits.utf8 &&
                       hit.parent_traits.printable_ascii == traits.printable_ascii;
    std::lock_guard guard(lock_);
    lines_.push_back(std::to_string(static_cast<int>(hit.phase)) + " " + std::to_string(hit.depth) +
                     " " + relative + (known ? "" : " (its folder's traits are wrong)"));
  }

  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Lines sorted into one text, which shows as a diff when two differ.
std::string listing(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

unsigned components(const std::string& path) {
  return static_cast<unsigned>(std::count(path.begin(), path.end(), '/') + 1);
}

struct Case {
  const char* name;
  StandInLayout disk;
  DepthLevel level;
  // What each phase examines, relative to the folder; the depth of each is
  // its number of path components.
  std::vector<std::string> first;
  std::vector<std::string> second;
  // Whether the search reports the folder itself listed to its end: one that
  // is not must not pass for an empty folder.
  bool listed_whole = true;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// A tree with a level two, links to walk and not to walk, and chains.
StandInLayout mixed_tree() {
  return {
      {"a/b/c", "d", "empty", "target/t"},
      {"f1", "a/f2", "a/b/f3", "a/b/c/f4", "d/f5", "target/t/x"},
      {{"a/to_target", "target"}, {"a/to_file", "f1"}, {"a/broken", "nowhere"}, {"top_link", "a"}}};
}
const std::vector<std::string> kMixedFirst = {"f1", "a", "d", "empty", "target", "top_link"};
const std::vector<std::string> kMixedSecond = {
    "a/f2",     "a/b",         "a/b/f3",        "a/b/c",           "a/b/c/f4",
    "d/f5",     "a/to_target", "a/to_target/t", "a/to_target/t/x", "a/to_file",
    "a/broken", "target/t",    "target/t/x"};

StandInLayout with(StandInLayout layout, bool typed, long descriptors) {
  layout.typed = typed;
  layout.descriptors = descriptors;
  return layout;
}

// `count` files in the folder `dir` ("" for the top), a subfolder holding
// one file at every `every`th: each entry is examined in the phase that
// reaches its depth.
Case many_entries_case(const char* name, bool typed, const std::string& dir, int count, int every) {
  Case c{name, {}, DepthLevel::two, {}, {}};
  c.disk.typed = typed;
  const std::string prefix = dir.empty() ? "" : dir + "/";
  std::vector<std::string>& in_folder = dir.empty() ? c.first : c.second;
  if (!dir.empty()) c.first.push_back(dir);
  for (int i = 0; i < count; ++i) {
    const std::string file = prefix + "f" + std::to_string(i);
    c.disk.files.push_back(file);
    in_folder.push_back(file);
    if (i % every == 0) {
      const std::string sub = prefix + "s" + std::to_string(i);
      c.disk.files.push_back(sub + "/x");
      in_folder.push_back(sub);
      c.second.push_back(sub + "/x");
    }
  }
  return c;
}

// A folder one level down with more entries than its lister matches alone,
// its subfolders spread through the listing: the rest go to other workers.
Case huge_folder_case(const char* name, bool typed) {
  return many_entries_case(name, typed, "big", 3 * 4096 + 17, 1000);
}

// A top folder listed in several runs, its subfolders spread through them:
// each run is matched by a worker of its own, also when it is served in
// place from what the cache kept.
Case wide_top_case(const char* name, bool typed) {
  return many_entries_case(name, typed, "", 2000, 50);
}

// The case of a tree of `files`, with the folders that hold them: the top's
// entries are examined in the first phase, every deeper one in the second.
Case case_of_files(const char* name, const std::vector<std::string>& files) {
  Case c{name, {}, DepthLevel::two, {}, {}};
  c.disk.files = files;
  std::vector<std::string> all;
  for (const std::string& file : files) {
    for (std::size_t slash = file.find('/'); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
      all.push_back(file.substr(0, slash));
    }
    all.push_back(file);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (const std::string& path : all) {
    (path.find('/') == std::string::npos ? c.first : c.second).push_back(path);
  }
  return c;
}

// Names that are not UTF-8, or that a terminal would act on, in chains that
// one walker follows down, in folders handed to others, and at the top.
Case odd_names_case() {
  std::vector<std::string> files = {"\x1B[31m/f", "top \xC3/f"};
  std::vector<std::string> sides;
  for (const std::string& top : {std::string("ok"), std::string("caf\xC3\xA9")}) {
    std::string chain = top;
    for (const char* step : {"plain", "cut \xC3", "tab\tx", "\xE6\x97\xA5", "end"}) {
      chain += std::string("/") + step;
      files.push_back(chain + "/f");
      // Listed after the next step down, so that the walker extends its
      // path into that one and leaves this one to another.
      sides.push_back(chain + "/side/g");
    }
  }
  files.insert(files.end(), sides.begin(), sides.end());
  return case_of_files("OddNames", files);
}

// A bushy subtree below the only folder at the top: one walker begins it
// alone and hands halves of what it has yet to walk to the idle workers,
// who hand on halves of theirs, also with too few descriptors to go round.
Case bushy_case(const char* name, long descriptors) {
  Case c{name, {}, DepthLevel::two, {"top"}, {}};
  c.disk.descriptors = descriptors;
  std::vector<std::string> level = {"top"};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> next;
    for (const std::string& parent : level) {
      for (int i = 0; i < 7; ++i) {
        const std::string sub = parent + "/d" + std::to_string(i);
        c.disk.files.push_back(sub + "/f");
        c.second.push_back(sub);
        c.second.push_back(sub + "/f");
        next.push_back(sub);
      }
    }
    level = std::move(next);
  }
  return c;
}

Case case_with(const char* name, StandInLayout layout) {
  return {name, std::move(layout), DepthLevel::two, kMixedFirst, kMixedSecond};
}

StandInLayout starved_at_the_top() {
  StandInLayout layout = mixed_tree();
  layout.starved_once = {"a", "d", "empty", "target", "top_link"};
  return layout;
}

StandInLayout starved_in_chains() {
  StandInLayout layout = mixed_tree();
  layout.starved_once = {"a/b", "a/b/c", "target/t", "target"};
  return layout;
}

const Case kCases[] = {
    case_with("Typed", mixed_tree()),
    case_with("Untyped", with(mixed_tree(), false, 0)),
    // One directory open at a time: every walk below the top is set aside
    // and walked by its path once the top is closed, one after another.
    case_with("OneDescriptor", with(mixed_tree(), true, 1)),
    case_with("OneDescriptorUntyped", with(mixed_tree(), false, 1)),
    case_with("TwoDescriptors", with(mixed_tree(), true, 2)),
    case_with("ThreeDescriptorsUntyped", with(mixed_tree(), false, 3)),
    case_with("StarvedDuringTheDepthDecision", starved_at_the_top()),
    case_with("StarvedInChains", starved_in_chains()),
    {"OnlyEmptySubfoldersStarvedAtTheTop",
     {{"e1", "e2"}, {"f"}, {}, true, 0, {}, {"e1", "e2"}},
     DepthLevel::one,
     {"e1", "e2", "f"},
     {}},
    {"RefusedFolders",
     {{"open/sub", "open/shut/inner", "locked/inner"},
      {"open/sub/f", "open/shut/hidden", "locked/inner/secret"},
      {},
      true,
      0,
      {"open/shut", "locked"}},
     DepthLevel::two,
     {"open", "locked"},
     {"open/sub", "open/sub/f", "open/shut"}},
    {"RefusedAtTheTop", {{"a/b"}, {"a/b/f"}, {}, true, 0, {""}}, DepthLevel::one, {}, {}, false},
    {"UnlistableAtTheTop",
     {{"a/b"}, {"a/b/f"}, {}, true, 0, {}, {}, {}, {""}},
     DepthLevel::one,
     {},
     {},
     false},
    // Below the top, a listing that fails is passed over as any walk error.
    {"UnlistableBelowTheTop",
     {{"a/b", "c"}, {"a/b/f", "c/g"}, {}, true, 0, {}, {}, {}, {"a/b"}},
     DepthLevel::two,
     {"a", "c"},
     {"a/b", "c/g"}},
    {"RefusedUntypedLeavesItsSiblings",
     {{"a/b", "a/c"}, {"a/b/f", "a/c/g"}, {}, false, 0, {"a/b"}},
     DepthLevel::two,
     {"a"},
     {"a/b", "a/c", "a/c/g"}},
    wide_top_case("WideTop", true),
    wide_top_case("WideUntypedTop", false),
    huge_folder_case("HugeFolderBelowTheTop", true),
    huge_folder_case("HugeUntypedFolderBelowTheTop", false),
    odd_names_case(),
    bushy_case("BushyBelowOneFolder", 0),
    bushy_case("BushyBelowOneFolderTwoDescriptors", 2),
};

class StandInWalk : public ::testing::TestWithParam<Case> {};

// Workers race for the chunks, the tasks and the set-aside directories: a
// fault that shows once in twenty runs shows here.
constexpr int kRepeats = 25;

TEST_P(StandInWalk, VisitsEveryEntryOnceInItsPhaseAndClosesAll) {
  const Case& c = GetParam();
  std::vector<std::string> expected;
  for (const std::string& path : c.first) {
    expected.push_back("1 " + std::to_string(components(path)) + " " + path);
  }
  for (const std::string& path : c.second) {
    expected.push_back("2 " + std::to_string(components(path)) + " " + path);
  }
  const std::string folder = StandInDisk::key_of("");
  const RunFlags flags;
  // One search of `on`, checked against the case.
  const auto check = [&](auto& on, StandInDisk& disk, const char* how) {
    SCOPED_TRACE(how);
    const DepthLevel level = choose_depth_level(on, folder);
    EXPECT_EQ(level_number(level), level_number(c.level));
    EXPECT_EQ(disk.open_now(), 0) << "left open by the depth decision";
    Recorder recorder;
    EXPECT_EQ(search_tree(on, folder, c.level, MatchContext{"", flags, recorder}), c.listed_whole);
    EXPECT_EQ(disk.open_now(), 0) << "left open by the search";
    EXPECT_EQ(disk.crossed_threads(), 0) << "a descriptor used off the thread that opened it";
    EXPECT_EQ(disk.shared_table_opens(), 0) << "a pool thread without a table of its own";
    const std::vector<std::string> lines = recorder.lines();
    EXPECT_EQ(listing(lines), listing(expected));
    const auto second =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '2'; });
    const auto late =
        std::find_if(second, lines.end(), [](const std::string& l) { return l[0] == '1'; });
    EXPECT_TRUE(late == lines.end()) << *late << " was examined after " << *second;
  };
  for (int run = 0; run < kRepeats && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    StandInDisk disk(c.disk);
    check(disk, disk, "on the disk");
    // And through a session's cache: cold, then served from what it kept.
    ListingCache cache(ListingCache::kDefaultBudget, [&disk] { return disk.now(); });
    CachedDisk<StandInDisk> cached(disk, cache);
    check(cached, disk, "through the cache, cold");
    cache.begin_search();
    disk.reset_counts();
    check(cached, disk, "through the cache, served");
    // A top that cannot be read has nothing to keep.
    const auto at_top = [](const std::vector<std::string>& paths) {
      return std::count(paths.begin(), paths.end(), "") != 0;
    };
    if (!at_top(c.disk.refused) && !at_top(c.disk.unlistable)) {
      EXPECT_GT(cache.counts().served, 0u) << "nothing was served";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, StandInWalk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A directory that can never be opened for want of a descriptor, even with
// nothing else open, ends the program with a report: a search that went on
// would give a short result as if it were whole, and one that retried would
// never end.
struct EndCase {
  const char* name;
  StandInLayout disk;
  bool in_decision;  // whether the depth decision meets it, or the search
};

const EndCase kEndCases[] = {
    {"FolderItself", {{"a/b"}, {}, {}, true, 0, {}, {}, {""}}, true},
    {"SubfolderAtTheTop", {{"c", "e"}, {}, {}, true, 0, {}, {}, {"c"}}, true},
    {"UntypedSubfolderAtTheTop", {{"c", "d/e"}, {}, {}, false, 0, {}, {}, {"d"}}, true},
    {"DeepFolder", {{"a/b/c/d", "a/x"}, {"a/b/c/d/f"}, {}, true, 0, {}, {}, {"a/b/c"}}, false},
    {"OnlyChildOfAChain", {{"a/b/c/d"}, {}, {}, true, 2, {}, {}, {"a/b/c"}}, false},
    {"UntypedDeepFolder", {{"a/b/c", "a/y"}, {"a/b/f"}, {}, false, 1, {}, {}, {"a/b"}}, false},
};

TEST(StandInWalkDeathTest, ADirectoryThatNeverOpensEndsTheSearchWithAReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = StandInDisk::key_of("");
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          StandInDisk disk(c.disk);
          const RunFlags flags;
          const auto ignore = [](const WalkEntry&) {};
          if (c.in_decision) {
            (void)choose_depth_level(disk, folder);
          } else {
            search_tree(disk, folder, DepthLevel::two, MatchContext{"", flags, ignore});
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "too few file descriptors or too little memory to open one more folder");
  }
}

}  // namespace
}  // namespace tovren
