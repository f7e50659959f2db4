#include "platform/descriptor_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/directory.h"
#include "platform/testing/scratch_folder.h"
#include "platform/testing/utf8_path.h"

namespace tovren {
namespace {

namespace fs = std::filesystem;

// Runs `use` on a thread that took a table of its own before `open` ran
// here, so that a number the thread sees may stand for another file.
void on_own_thread(const std::function<void()>& open, const std::function<void(bool)>& use) {
  std::promise<void> detached;
  std::promise<void> opened;
  std::thread thread([&] {
    const bool own = use_own_descriptor_table();
    detached.set_value();
    opened.get_future().wait();
    use(own);
  });
  detached.get_future().wait();
  open();
  opened.set_value();
  thread.join();
}

struct Tree {
  ScratchFolder scratch;
  std::string root;
  Tree() {
    fs::create_directories(scratch.root() / "sub" / "inner");
    touch(scratch.root() / "a.txt");
    root = utf8(scratch.root());
  }
};

// Another thread reaches a folder opened here by its path, and learns
// what this thread would.
TEST(DescriptorTable, AFolderOpenedElsewhereIsReachedByItsPath) {
  Tree tree;
  Directory top;
  DirectoryState sub_here;
  on_own_thread(
      [&] {
        ASSERT_TRUE(top.open(tree.root, false));
        ASSERT_TRUE(top.read_state_of("sub", false, sub_here));
      },
      [&](bool own) {
        if (own) {
          EXPECT_FALSE(top.usable_here());
        }
        Directory sub;
        ASSERT_TRUE(sub.open_in(top, tree.root, "sub", false));
        EXPECT_TRUE(sub.usable_here());
        ListedEntry entry;
        ASSERT_TRUE(sub.next(entry));
        EXPECT_EQ(entry.name, "inner");
        EXPECT_FALSE(sub.open_in(top, tree.root, "a.txt", true)) << "no directory";
        EXPECT_EQ(top.type_of(tree.root, "a.txt"), EntryType::file);
        EXPECT_EQ(top.type_of(tree.root, "sub"), EntryType::directory);
        EXPECT_EQ(top.type_of(tree.root, "missing"), EntryType::unknown);
        DirectoryState sub_there;
        ASSERT_TRUE(top.read_state_of(tree.root, "sub", false, sub_there));
        EXPECT_EQ(sub_there.identity, sub_here.identity);
        EXPECT_FALSE(top.read_state_of(tree.root, "a.txt", false, sub_there));
      });
  EXPECT_TRUE(top.usable_here());
}

// Where the number of a descriptor opened here may name another file on a
// thread with a table of its own, using it there ends the program rather
// than read or close that file.
TEST(DescriptorTableDeathTest, ADescriptorUsedOffItsThreadEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Tree tree;
  const auto off_thread = [&](const std::function<void(Directory&)>& use) {
    Directory top;
    on_own_thread([&] { ASSERT_TRUE(top.open(tree.root, false)); },
                  [&](bool own) {
                    if (!own) std::exit(3);
                    use(top);
                  });
  };
  const char* report =
      "^tovren: a folder's descriptor was used on a thread that does not hold it\n";
  bool available = false;
  std::thread([&] { available = use_own_descriptor_table(); }).join();
  if (!available) GTEST_SKIP() << "no thread here has a table of its own";
  EXPECT_EXIT(off_thread([](Directory& top) { (void)top.type_of("a.txt"); }),
              testing::ExitedWithCode(1), report);
  EXPECT_EXIT(off_thread([](Directory& top) {
                ListedEntry entry;
                (void)top.next(entry);
              }),
              testing::ExitedWithCode(1), report);
  EXPECT_EXIT(off_thread([](Directory& top) { top.close(); }), testing::ExitedWithCode(1), report);
}

}  // namespace
}  // namespace tovren
