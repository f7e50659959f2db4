/*
 * Checks that a directory's identity and stamps, as `Directory` reads them, move when its entries
 * change and stay equal when they do not. Each test builds a scratch folder and compares two or
 * more readings of a `DirectoryState`. Stamps are only as fine as the file system's clock, so the
 * test of changes lets that clock pass the old stamps before it acts; without the wait a real
 * change could leave them equal. The last test holds states read by name inside a parent against
 * those of the folders opened by path.
 */
#include "platform/directory_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/directory.h"
#include "platform/testing/scratch_folder.h"
#include "platform/testing/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovren {
namespace {

namespace fs = std::filesystem;

// Opens a new handle for each call and follows no link. A failed open or read is reported but does
// not stop the caller, which may then compare a default state.
DirectoryState state_of(const fs::path& folder) {
  Directory directory;
  DirectoryState state;
  EXPECT_TRUE(directory.open(utf8(folder), false)) << folder;
  EXPECT_TRUE(directory.read_state(state)) << folder;
  return state;
}

// Runs `change` inside `folder`, then sets the folder's modification time
// back to what it was, as `touch -d` would.
void with_modified_time_kept(const fs::path& folder, const std::function<void()>& change) {
#ifdef _WIN32
  // The runtime's own call opens no folder: a handle made for one does.
  const HANDLE h = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Fatal, so it leaves this helper before `change` runs; the macro compiles only in a function
  // that returns void.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME kept;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &kept));
  change();
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &kept));
  CloseHandle(h);
#else
  const fs::file_time_type kept = fs::last_write_time(folder);
  change();
  // Setting the time back is itself a change of the folder's status, so `changed` moves on even as
  // `modified` returns to its old value.
  fs::last_write_time(folder, kept);
#endif
}

// Waits until the file system's clock has passed both stamps of `folder`,
// so that a change made now gets stamps of its own: two changes within one
// tick of a coarse clock share their stamps. A folder beside it is changed
// until its stamp shows the clock has moved on.
void let_stamps_pass(const fs::path& folder, const fs::path& beside) {
  const DirectoryStamps before = state_of(folder).stamps;
  // The clock has to pass the later of the two; passing only the earlier could still let a new
  // change share the other.
  const StampTime latest = std::max(before.modified, before.changed);
  for (int attempt = 0; attempt < 20000; ++attempt) {
    fs::create_directory(beside / "tick");
    fs::remove(beside / "tick");
    // Strictly later: with ticks of 10 ms and `latest` at 100, `beside` shows 100 until the clock
    // reaches 110, and only then is a change to `folder` sure of a stamp other than 100.
    if (state_of(beside).stamps.changed > latest) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached after at least 20 seconds of sleep, 20000 times 1 ms. It ends this helper only; the
  // calling test goes on.
  FAIL() << "the file system's clock never moved past " << folder;
}

// Compares the state from before and after each change. `changed` has to differ in every case,
// `modified` in all but the one that sets it back, which a comparison of `modified` alone would
// miss.
TEST(DirectoryState, EveryChangeOfTheEntriesMovesTheStamps) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
    bool modified_moves;  // false where the change sets the modification time back
  };
  const Case cases[] = {
      {"a file added", [](const fs::path& f, const fs::path&) { touch(f / "new.txt"); }, true},
      {"a folder added",
       [](const fs::path& f, const fs::path&) { fs::create_directory(f / "new"); }, true},
      {"a file removed", [](const fs::path& f, const fs::path&) { fs::remove(f / "a.txt"); }, true},
      {"a file renamed",
       [](const fs::path& f, const fs::path&) { fs::rename(f / "a.txt", f / "b.txt"); }, true},
      {"a file moved in",
       [](const fs::path& f, const fs::path& e) { fs::rename(e / "moved.txt", f / "moved.txt"); },
       true},
      {"a file moved out",
       [](const fs::path& f, const fs::path& e) { fs::rename(f / "a.txt", e / "a.txt"); }, true},
      {"a file replaced by a folder",
       [](const fs::path& f, const fs::path&) {
         fs::remove(f / "a.txt");
         fs::create_directory(f / "a.txt");
       },
       true},
      {"a file added, the time set back",
       [](const fs::path& f, const fs::path&) {
         with_modified_time_kept(f, [&] { touch(f / "new.txt"); });
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Made anew for each case, since cases use up `a.txt` or `moved.txt`.
    ScratchFolder scratch;
    const fs::path folder = scratch.root() / "folder";
    const fs::path elsewhere = scratch.root() / "elsewhere";
    fs::create_directories(folder / "sub");
    fs::create_directory(elsewhere);
    touch(folder / "a.txt");
    touch(elsewhere / "moved.txt");
    // Has to follow the setup, whose own changes set the stamps, and come before the first
    // reading. The ticks made in `elsewhere` do no harm, as its stamps are not compared.
    let_stamps_pass(folder, elsewhere);
    const DirectoryState before = state_of(folder);
    c.make(folder, elsewhere);
    const DirectoryState after = state_of(folder);
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_NE(after.stamps.changed, before.stamps.changed);
    // Compares two truths: whether `modified` moved and whether it should have. In the last case
    // both are false.
    EXPECT_EQ(after.stamps.modified != before.stamps.modified, c.modified_moves);
    EXPECT_NE(after, before);
  }
}

TEST(DirectoryState, StaysWhileNothingChangesAndTellsFoldersApart) {
  ScratchFolder scratch;
  const fs::path& root = scratch.root();
  fs::create_directories(root / "one" / "inner");
  fs::create_directory(root / "two");
  touch(root / "one" / "file.txt");

  Directory top;
  ASSERT_TRUE(top.open(utf8(root), false));
  Directory one;
  ASSERT_TRUE(one.open_in(top, "one", false));
  DirectoryState listed;
  ASSERT_TRUE(one.read_state(listed));
  ListedEntry entry;
  while (one.next(entry)) {
  }
  // Listing, and changing what lies below the folder's own entries, leave it.
  touch(root / "one" / "inner" / "deeper.txt");
  // Rewrites a file that is already there: its own size and times change, but no entry of `one` is
  // added, removed or renamed.
  std::ofstream(root / "one" / "file.txt") << "more";
  DirectoryState again;
  ASSERT_TRUE(one.read_state(again));
  EXPECT_EQ(again, listed);
  EXPECT_EQ(state_of(root / "one"), listed) << "opened anew by its path";
  // A default stamp is 1970-01-01, so this shows that a time was filled in; the equalities above
  // would also hold between blank states.
  EXPECT_NE(listed.stamps.modified, StampTime{});

  Directory two;
  ASSERT_TRUE(two.open_in(top, "two", false));
  DirectoryState other;
  ASSERT_TRUE(two.read_state(other));
  // Siblings here share a device, so the difference checked next has to come from the rest of the
  // identity.
  EXPECT_EQ(other.identity.device, listed.identity.device);
  EXPECT_NE(other.identity, listed.identity);

  two.close();
  EXPECT_FALSE(two.read_state(other)) << "a closed directory has no state";
}

TEST(DirectoryState, ReadByNameInsideItsParentAsOpened) {
  ScratchFolder scratch;
  const fs::path& root = scratch.root();
  fs::create_directories(root / "target" / "inner");
  fs::create_directory(root / "empty");
  touch(root / "file.txt");
  std::error_code error;
  // The overload with an error code does not throw where links are refused; the checks that need
  // the link are then skipped at the end.
  fs::create_directory_symlink(root / "target", root / "link", error);
  const bool linked = !error && fs::is_symlink(fs::symlink_status(root / "link"));

  Directory top;
  ASSERT_TRUE(top.open(utf8(root), false));
  for (const char* name : {"target", "empty"}) {
    // For a real folder `follow` must make no difference.
    for (const bool follow : {false, true}) {
      DirectoryState by_name;
      ASSERT_TRUE(top.read_state_of(name, follow, by_name)) << name;
      EXPECT_EQ(by_name, state_of(root / name)) << name;
    }
  }
  DirectoryState none;
  // Links are followed in these calls, so each refusal comes from the name itself: a file, a name
  // that is not there, an empty one.
  EXPECT_FALSE(top.read_state_of("file.txt", true, none));
  EXPECT_FALSE(top.read_state_of("missing", true, none));
  EXPECT_FALSE(top.read_state_of("", true, none));
  Directory closed;
  EXPECT_FALSE(closed.read_state_of("target", true, none));
  if (!linked) GTEST_SKIP() << "this system lets no test make a link to a folder";
  EXPECT_FALSE(top.read_state_of("link", false, none)) << "a link is no directory";
  DirectoryState through_link;
  ASSERT_TRUE(top.read_state_of("link", true, through_link));
  // The state is the target's, identity included, and not the link's own.
  EXPECT_EQ(through_link, state_of(root / "target"));
}

}  // namespace
}  // namespace tovren
