#include "search/traversal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "control/worker_pool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <unistd.h>
#endif

namespace tovren {
namespace {

namespace fs = std::filesystem;

// Root reads every folder whatever its mode, so a folder made unreadable
// would not be: the walks run as nobody, as a user would run them. The pool
// is built afterwards, so its threads run as nobody too.
class WalkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
#ifndef _WIN32
    if (::geteuid() == 0) {
      const gid_t none[] = {65534};
      if (::setgroups(1, none) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        FAIL() << "cannot drop root's privileges";
      }
    }
#endif
    configure_worker_pool();
  }
};

[[maybe_unused]] const auto* const walk_environment =
    ::testing::AddGlobalTestEnvironment(new WalkEnvironment);

// A fixture tree: folders, empty files, links (path, target), and folders
// made unreadable once the rest is built. Paths are relative, with "/".
struct TreeLayout {
  std::vector<std::string> dirs = {};
  std::vector<std::string> files = {};
  std::vector<std::pair<std::string, std::string>> links = {};
  std::vector<std::string> locked = {};
};

// A temporary folder holding a TreeLayout, removed at the end.
class Tree {
 public:
  explicit Tree(const TreeLayout& layout) {
    std::random_device random;
    for (;;) {
      root_ = fs::temp_directory_path() / ("tovren-walk-" + std::to_string(random()));
      if (fs::create_directory(root_)) break;
    }
    for (const std::string& d : layout.dirs) fs::create_directories(path(d));
    for (const std::string& f : layout.files) {
      fs::create_directories(path(f).parent_path());
      std::FILE* file = std::fopen(path(f).string().c_str(), "wb");
      if (file != nullptr) std::fclose(file);
    }
    for (const auto& [link, target] : layout.links) {
      std::error_code error;
      fs::create_symlink(fs::path(target), path(link), error);
      if (error) link_error_ = error.message();
    }
    for (const std::string& d : layout.locked) fs::permissions(path(d), fs::perms::none);
    locked_ = layout.locked;
  }

  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  ~Tree() {
    std::error_code ignored;
    for (const std::string& d : locked_) fs::permissions(path(d), fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ / fs::path(relative).make_preferred();
  }

  // Non-empty when a link could not be made.
  const std::string& link_error() const { return link_error_; }

 private:
  fs::path root_;
  std::vector<std::string> locked_;
  std::string link_error_;
};

// One hit as the search handed it over: the path below the folder, with "/".
struct Visit {
  std::string path;
  unsigned depth;
  Phase phase;
};

// Takes every hit, from many workers at once, in the order they come.
class Recorder {
 public:
  explicit Recorder(std::string folder) : folder_(std::move(folder)) {}

  void operator()(const WalkEntry& hit) {
    std::string full;
    append_joined_path(full, hit.parent, hit.name);
    std::string relative = full.compare(0, folder_.size(), folder_) == 0
                               ? full.substr(std::min(full.size(), folder_.size() + 1))
                               : "outside the folder: " + full;
    std::replace(relative.begin(), relative.end(), kPathSeparator, '/');
    std::lock_guard guard(lock_);
    visits_.push_back({std::move(relative), hit.depth, hit.phase});
  }

  std::vector<Visit> visits() {
    std::lock_guard guard(lock_);
    return visits_;
  }

 private:
  const std::string folder_;
  std::mutex lock_;
  std::vector<Visit> visits_;
};

// One visit per line, "phase depth path", sorted: a multiset that shows as
// a diff when two differ.
std::string listing(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string line_of(Phase phase, unsigned depth, const std::string& path) {
  return std::to_string(static_cast<int>(phase)) + " " + std::to_string(depth) + " " + path;
}

unsigned components(const std::string& path) {
  return static_cast<unsigned>(std::count(path.begin(), path.end(), '/') + 1);
}

struct Case {
  const char* name;
  TreeLayout tree;
  std::string folder;  // searched, relative to the tree's root
  unsigned level;      // the depth level the folder should get
  // What each phase examines, relative to the folder; the depth of each is
  // its number of path components.
  std::vector<std::string> first;
  std::vector<std::string> second;
};

// A folder one level down with more entries than its lister matches alone,
// its subfolders spread through the listing: the rest go to other workers.
Case huge_folder_case() {
  Case c{"HugeFolderAtLevelTwo", {}, "", 2, {"big"}, {}};
  for (int i = 0; i < 3 * 4096 + 17; ++i) {
    const std::string file = "big/f" + std::to_string(i);
    c.tree.files.push_back(file);
    c.second.push_back(file);
    if (i % 1000 == 0) {
      const std::string sub = "big/s" + std::to_string(i);
      c.tree.files.push_back(sub + "/x");
      c.second.push_back(sub);
      c.second.push_back(sub + "/x");
    }
  }
  return c;
}

const Case kCases[] = {
    huge_folder_case(),
    {"FilesOnly", {{}, {"a.txt", "b.bin"}}, "", 1, {"a.txt", "b.bin"}, {}},
    {"EmptyFoldersOnly", {{"e1", "e2"}, {"f"}}, "", 1, {"e1", "e2", "f"}, {}},
    {"EmptyFolder", {{"folder"}}, "folder", 1, {}, {}},
    {"FileAsTheFolder", {{}, {"file.txt"}}, "file.txt", 1, {}, {}},
    {"LevelTwo",
     {{"a/b/c", "d", "empty"}, {"f1", "a/f2", "a/b/f3", "a/b/c/f4", "d/f5"}},
     "",
     2,
     {"f1", "a", "d", "empty"},
     {"a/f2", "a/b", "a/b/f3", "a/b/c", "a/b/c/f4", "d/f5"}},
    {"Chain",
     {{"c1/c2/c3/c4/x/deep", "c1/c2/c3/c4/y"}, {"c1/c2/c3/c4/x/deep/end", "c1/c2/c3/c4/y/side"}},
     "",
     2,
     {"c1"},
     {"c1/c2", "c1/c2/c3", "c1/c2/c3/c4", "c1/c2/c3/c4/x", "c1/c2/c3/c4/y", "c1/c2/c3/c4/x/deep",
      "c1/c2/c3/c4/x/deep/end", "c1/c2/c3/c4/y/side"}},
    {"LinksAtLevelOne",
     {{"empty"}, {"f"}, {{"to_empty", "empty"}, {"to_file", "f"}, {"broken", "nowhere"}}},
     "",
     1,
     {"empty", "f", "to_empty", "to_file", "broken"},
     {}},
    {"LinkLoopAtLevelOne",
     {{}, {}, {{"loop_a", "loop_b"}, {"loop_b", "loop_a"}}},
     "",
     1,
     {"loop_a", "loop_b"},
     {}},
    {"LinkAtLevelOneToAFullFolderIsNotWalked",
     {{"real/sub"}, {"real/sub/x"}, {{"alias", "real"}}},
     "",
     2,
     {"real", "alias"},
     {"real/sub", "real/sub/x"}},
    {"LinksAtLevelTwo",
     {{"a", "target/t"},
      {"a/f", "target/t/x"},
      {{"a/to_target", "../target"}, {"a/to_file", "f"}, {"a/broken", "nowhere"}}},
     "",
     2,
     {"a", "target"},
     {"a/f", "a/to_target", "a/to_target/t", "a/to_target/t/x", "a/to_file", "a/broken", "target/t",
      "target/t/x"}},
    {"LinksAtLevelThreeAreNotWalked",
     {{"a/b", "target/t"}, {"target/t/x"}, {{"a/b/to_target", "../../target"}}},
     "",
     2,
     {"a", "target"},
     {"a/b", "a/b/to_target", "target/t", "target/t/x"}},
    {"LoopsToTheFolder",
     {{"a/b"}, {"a/b/f"}, {{"a/self", ".."}, {"a/b/up", "../.."}}},
     "",
     2,
     {"a"},
     {"a/b", "a/b/f", "a/b/up", "a/self", "a/self/a", "a/self/a/b", "a/self/a/b/f", "a/self/a/b/up",
      "a/self/a/self"}},
    {"LinkAsTheFolder",
     {{"real/sub"}, {"real/sub/file.txt", "real/top.txt"}, {{"alias", "real"}}},
     "alias",
     2,
     {"sub", "top.txt"},
     {"sub/file.txt"}},
    {"UnreadableFolderAtLevelOne",
     {{"locked/inner"}, {"f", "locked/inner/secret"}, {}, {"locked"}},
     "",
     1,
     {"f", "locked"},
     {}},
    {"UnreadableFolders",
     {{"open/sub", "open/shut/inner", "locked/inner"},
      {"open/sub/f", "open/shut/hidden", "locked/inner/secret"},
      {},
      {"open/shut", "locked"}},
     "",
     2,
     {"open", "locked"},
     {"open/sub", "open/sub/f", "open/shut"}},
};

// Shown by name when a case fails.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Walk : public ::testing::TestWithParam<Case> {};

#ifdef _WIN32
// Wine makes a file about as slowly as a real system lists a thousand.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Each case runs this often: workers race for the chunks and the tasks,
// and a fault in the order of the phases need not show every time.
constexpr int kRepeats = 25;

TEST_P(Walk, VisitsEveryEntryOnceInItsPhase) {
  const Case& c = GetParam();
#ifdef _WIN32
  if (!c.tree.links.empty() || !c.tree.locked.empty()) {
    GTEST_SKIP() << "links and unreadable folders are made and checked on Unix only";
  }
  if (c.tree.files.size() > 1000 && under_wine()) {
    GTEST_SKIP() << "making this many files under Wine takes a minute; the walk is the same "
                    "code everywhere but for the listing, which the other trees cover";
  }
#endif
  Tree tree(c.tree);
  if (!c.tree.links.empty() && !tree.link_error().empty()) {
    GTEST_SKIP() << "links cannot be made here: " << tree.link_error();
  }
  if (!c.tree.locked.empty()) {
    std::error_code error;
    fs::directory_iterator probe(tree.path(c.tree.locked.front()), error);
    if (!error) GTEST_SKIP() << "this user reads folders of any mode";
  }
  std::vector<std::string> expected;
  for (const std::string& path : c.first) {
    expected.push_back(line_of(Phase::first, components(path), path));
  }
  for (const std::string& path : c.second) {
    expected.push_back(line_of(Phase::second, components(path), path));
  }

  const std::string folder = tree.path(c.folder).string();
  const RunFlags flags;
  for (int run = 0; run < kRepeats && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(level_number(choose_depth_level(folder)), c.level);
    Recorder recorder(folder);
    search_tree(folder, DepthLevel{static_cast<std::uint8_t>(c.level)},
                MatchContext{"", flags, recorder});
    const std::vector<Visit> visits = recorder.visits();
    std::vector<std::string> got;
    for (const Visit& v : visits) got.push_back(line_of(v.phase, v.depth, v.path));
    EXPECT_EQ(listing(got), listing(expected));
    const auto second = std::find_if(visits.begin(), visits.end(),
                                     [](const Visit& v) { return v.phase == Phase::second; });
    const auto late =
        std::find_if(second, visits.end(), [](const Visit& v) { return v.phase == Phase::first; });
    EXPECT_TRUE(late == visits.end()) << late->path << " was examined in the first phase after "
                                      << second->path << " in the second";
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, Walk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tovren
