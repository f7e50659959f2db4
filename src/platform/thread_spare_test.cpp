/*
 * Tests the per-thread slots by counting live objects inside a short-lived thread and again once
 * it is joined, when its slots have been cleaned up.
 */
#include "platform/thread_spare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tovren {
namespace {

std::atomic<int> alive{0};

struct Counted {
  Counted() { ++alive; }
  ~Counted() { --alive; }
  int value = 0;
};

// Left incomplete: as tags they only select separate slots.
struct FirstUse;
struct SecondUse;

std::string& first_use() {
  return thread_buffer<std::string, FirstUse>();
}

TEST(ThreadBuffer, OnePerThreadAndUseKeptUntilTheThreadEnds) {
  std::string& first = first_use();
  first = "kept";
  EXPECT_EQ(&first_use(), &first);
  std::string& second = thread_buffer<std::string, SecondUse>();
  EXPECT_NE(&second, &first);
  EXPECT_EQ(first_use(), "kept");

  const int before = alive.load();
  std::thread([&] {
    // The same tag holds "kept" on the outer thread; this one starts with its own string.
    EXPECT_TRUE(first_use().empty());
    thread_buffer<Counted>().value = 1;
    EXPECT_EQ(thread_buffer<Counted>().value, 1);
    EXPECT_EQ(alive.load(), before + 1);
  }).join();
  EXPECT_EQ(alive.load(), before);
}

TEST(ThreadSpare, HandsBackTheSpareOnceAndFreesWhatEndsWithTheThread) {
  const int before = alive.load();
  std::thread([&] {
    Counted* a = ThreadSpare<Counted>::take();
    Counted* b = ThreadSpare<Counted>::take();
    EXPECT_NE(a, b);
    ThreadSpare<Counted>::give(a);
    ThreadSpare<Counted>::give(b);  // one spare is enough: b goes
    EXPECT_EQ(alive.load(), before + 1);
    EXPECT_EQ(ThreadSpare<Counted>::take(), a);
    // `take` emptied the slot, so `a` goes back for the thread's end to delete; kept out, it would
    // leave the count one high.
    ThreadSpare<Counted>::give(a);
  }).join();
  EXPECT_EQ(alive.load(), before);
}

}  // namespace
}  // namespace tovren
