/*
 * Checks how `Directory` lists entries, opens folders by path or inside an open parent, and tells
 * a whole listing or a lack of descriptors from other outcomes. Several tests drain a directory
 * through `list` and compare the map of names and types, so the order of the listing does not
 * matter. Objects are opened again without a `close` between, so a new open has to replace the old
 * one, its progress included. Checks that need a folder link come last in their test, since a
 * system may refuse to make one.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/testing/scratch_folder.h"
#include "platform/testing/utf8_path.h"

#ifndef _WIN32
#include "platform/testing/descriptor_limit.h"
#endif

namespace tovren {
namespace {

namespace fs = std::filesystem;

// A link to a folder, where this system lets a test make one.
bool make_folder_link(const fs::path& target, const fs::path& link) {
  // The error code keeps a refusal from throwing. What was made must also read back as a link, or
  // the caller skips the checks that depend on it.
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return !error && fs::is_symlink(fs::symlink_status(link, error));
}

// Reads on from the directory's current place, not from the start, so a caller that already took
// entries gets only the rest.
std::map<std::string, EntryType> list(Directory& directory) {
  std::map<std::string, EntryType> listed;
  ListedEntry entry;
  while (directory.next(entry)) {
    // Looks one past the end of the view on purpose: a NUL has to follow the name there.
    EXPECT_EQ(entry.name.data()[entry.name.size()], '\0') << entry.name;
    // A listing may leave a type unknown; asking by name settles it, so that the map can be
    // compared.
    const EntryType type =
        entry.type == EntryType::unknown ? directory.type_of(entry.name) : entry.type;
    // `second` is false for a name already present; unchecked, the map would swallow an entry
    // listed twice. The name is copied because on Windows the next call overwrites its buffer.
    EXPECT_TRUE(listed.emplace(std::string(entry.name), type).second) << entry.name;
  }
  return listed;
}

TEST(Directory, ListsEachEntryOnceWithItsOwnType) {
  ScratchFolder scratch;
  const fs::path& root = scratch.root();
  fs::create_directories(root / "sub" / "inner");
  fs::create_directory(root / "empty");
  touch(root / "a.txt");
  // Covers characters of two and four bytes in UTF-8; the last one also takes two units in UTF-16.
  touch(root / u8"B\u00e1o c\u00e1o \U0001F4C4.txt");
  std::map<std::string, EntryType> expected = {
      {"sub", EntryType::directory},
      {"empty", EntryType::directory},
      {"a.txt", EntryType::file},
      {"B\u00e1o c\u00e1o \U0001F4C4.txt", EntryType::file},
  };
  const bool linked = make_folder_link(root / "sub", root / "link");
  if (linked) expected.emplace("link", EntryType::symlink);

  Directory directory;
  ASSERT_TRUE(directory.open(utf8(root), false));
  EXPECT_EQ(list(directory), expected);
  ListedEntry entry;
  EXPECT_FALSE(directory.next(entry)) << "a listing ends once";

  // What was listed can still be asked about and opened in it.
  // Opening as a directory with links followed is the directory test.
  for (const auto& [name, type] : expected) {
    EXPECT_EQ(directory.type_of(name), type) << name;
    Directory opened;
    // With links followed, folders and the link to one open and only the files fail; in the next
    // check the link has to fail as well.
    EXPECT_EQ(opened.open_in(directory, name, true), type != EntryType::file) << name;
    EXPECT_EQ(opened.open_in(directory, name, false), type == EntryType::directory) << name;
  }
  Directory child;
  ASSERT_TRUE(child.open_in(directory, "sub", false));
  EXPECT_EQ(list(child), (std::map<std::string, EntryType>{{"inner", EntryType::directory}}));
  EXPECT_FALSE(child.open_in(directory, "a.txt", true));
  EXPECT_FALSE(child.open_in(directory, "missing", true));
  if (!linked) GTEST_SKIP() << "this system lets no test make a link to a folder";
  EXPECT_FALSE(child.open_in(directory, "link", false)) << "a link is followed only when asked";
  ASSERT_TRUE(child.open_in(directory, "link", true));
  EXPECT_EQ(list(child), (std::map<std::string, EntryType>{{"inner", EntryType::directory}}));
}

// Only a listing read to its end counts as whole: one cut short, or of a
// directory closed or opened anew, does not.
TEST(Directory, KnowsWhenItsListingIsWhole) {
  ScratchFolder scratch;
  fs::create_directory(scratch.root() / "empty");
  for (const char* name : {"a", "b", "c"}) touch(scratch.root() / name);
  Directory empty;
  ASSERT_TRUE(empty.open(utf8(scratch.root() / "empty"), false));
  // Even an empty folder is not whole until a call of `next` has found its end.
  EXPECT_FALSE(empty.listed_whole());
  ListedEntry entry;
  EXPECT_FALSE(empty.next(entry));
  EXPECT_TRUE(empty.listed_whole());
  empty.close();
  EXPECT_FALSE(empty.listed_whole());

  Directory full;
  ASSERT_TRUE(full.open(utf8(scratch.root()), false));
  ASSERT_TRUE(full.next(entry));
  EXPECT_FALSE(full.listed_whole());
  // The root holds `a`, `b`, `c` and `empty`; one was taken above, so three are left.
  EXPECT_EQ(list(full).size(), 3u);
  EXPECT_TRUE(full.listed_whole());
  ASSERT_TRUE(full.open(utf8(scratch.root()), false));
  EXPECT_FALSE(full.listed_whole());
}

TEST(Directory, OpensDeepPathsLevelByLevelAndWhole) {
  ScratchFolder scratch;
  const std::string name(40, 'n');
  fs::path deepest = scratch.root();
  // Each level adds a separator and 40 characters, 40 * 41 = 1640 in all, far past the 260
  // characters of MAX_PATH on Windows.
  for (int level = 0; level < 40; ++level) deepest /= name;
  fs::create_directories(deepest);
  touch(deepest / "bottom.txt");
  ASSERT_GT(utf8(deepest).size(), 1600u);

  // Level by level, each opened inside the one above.
  Directory levels[2];
  ASSERT_TRUE(levels[0].open(utf8(scratch.root()), false));
  for (int level = 0; level < 40; ++level) {
    // Two objects take turns: level 0 opens from `levels[0]` into `levels[1]`, level 1 the other
    // way round. Level 39 is odd, so the deepest folder ends up in `levels[0]`.
    Directory& above = levels[level % 2];
    Directory& below = levels[1 - level % 2];
    ASSERT_TRUE(below.open_in(above, name, false)) << "level " << level;
  }
  EXPECT_EQ(list(levels[0]), (std::map<std::string, EntryType>{{"bottom.txt", EntryType::file}}));

  // And the whole path at once.
  Directory whole;
  ASSERT_TRUE(whole.open(utf8(deepest), false));
  EXPECT_EQ(list(whole), (std::map<std::string, EntryType>{{"bottom.txt", EntryType::file}}));
}

TEST(Directory, OnlyFoldersOpen) {
  ScratchFolder scratch;
  touch(scratch.root() / "file");
  // The last path has a NUL inside: cut off there, it would name the scratch root and open. The
  // length of 2 keeps the literal from ending at its first character.
  const std::string cases[] = {"", utf8(scratch.root() / "file"), utf8(scratch.root() / "none"),
                               utf8(scratch.root()) + std::string("\0x", 2)};
  for (const std::string& path : cases) {
    Directory directory;
    EXPECT_FALSE(directory.open(path, true)) << path;
    ListedEntry entry;
    EXPECT_FALSE(directory.next(entry)) << path;
  }
}

#ifndef _WIN32
// Opens the root repeatedly under a low limit until an open fails, and expects `starved` to be set
// then, cleared by a later success, and unset for failures of other kinds.
TEST(Directory, StarvedOnlyForWantOfADescriptor) {
  ScratchFolder scratch;
  fs::create_directory(scratch.root() / "sub");
  const std::string root = utf8(scratch.root());
  std::vector<std::unique_ptr<Directory>> held;
  {
    const LowDescriptorLimit limit(64);
    for (int i = 0; i < 64; ++i) {
      auto d = std::make_unique<Directory>();
      if (!d->open(root, true)) {
        EXPECT_TRUE(d->starved());
        Directory inside;
        // `sub` exists and its parent is still held open, so only the lack of a descriptor is left
        // to make this fail.
        EXPECT_FALSE(inside.open_in(*held.front(), "sub", true));
        EXPECT_TRUE(inside.starved());
        held.pop_back();  // a descriptor given back: the same open succeeds
        EXPECT_TRUE(d->open(root, true));
        EXPECT_FALSE(d->starved());
        break;
      }
      held.push_back(std::move(d));
    }
    // The count reaches 64 only if every open succeeded, and then the checks inside the branch
    // never ran.
    ASSERT_LT(held.size(), 64u) << "the limit was never reached";
  }
  Directory missing;
  // The limit object's life has ended, and these paths fail on their own account: one names
  // nothing, the other a file.
  EXPECT_FALSE(missing.open(root + "/none", true));
  EXPECT_FALSE(missing.starved());
  Directory file_as_folder;
  std::ofstream(scratch.root() / "file.txt").put('x');
  EXPECT_FALSE(file_as_folder.open(root + "/file.txt", true));
  EXPECT_FALSE(file_as_folder.starved());
}
#endif

}  // namespace
}  // namespace tovren
