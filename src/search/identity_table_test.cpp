#include "search/identity_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace tovren {
namespace {

DirectoryIdentity identity(std::uint64_t inode, std::uint64_t device = 7) {
  return DirectoryIdentity{device, 0, inode};
}

std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> key_of(const DirectoryIdentity& id) {
  return {id.device, id.high, id.low};
}

// Inserts, removals and sweeps at random against an ordered map, over few
// keys and many.
TEST(IdentityTable, AgreesWithAMapThroughInsertsRemovalsAndSweeps) {
  for (const std::uint64_t keys : {5u, 40u, 3000u}) {
    SCOPED_TRACE(keys);
    std::mt19937_64 random(keys);
    IdentityTable<int> table;
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, int> model;
    for (int step = 0; step < 20000; ++step) {
      // Devices differ too, so that equal inodes on two devices stay apart.
      const DirectoryIdentity id = identity(random() % keys, random() % 2);
      switch (random() % 8) {
        case 0: {
          int removed = -1;
          const bool erased = table.erase(id, removed);
          const auto found = model.find(key_of(id));
          ASSERT_EQ(erased, found != model.end());
          if (erased) {
            EXPECT_EQ(removed, found->second);
            model.erase(found);
          }
          break;
        }
        case 1:
          if (step % 50 == 0) {
            // Sweeps out the odd values, as the budget's eviction does.
            std::vector<int> removed;
            table.remove_if([](const DirectoryIdentity&, int value) { return value % 2 != 0; },
                            [] { return false; }, removed);
            std::size_t odd = 0;
            for (auto it = model.begin(); it != model.end();) {
              if (it->second % 2 != 0) {
                ++odd;
                it = model.erase(it);
              } else {
                ++it;
              }
            }
            EXPECT_EQ(removed.size(), odd);
          }
          break;
        default: {
          const auto [value, made] = table.insert(id);
          EXPECT_EQ(made, model.count(key_of(id)) == 0);
          *value = step;
          model[key_of(id)] = step;
        }
      }
      ASSERT_EQ(table.size(), model.size());
    }
    for (std::uint64_t inode = 0; inode < keys; ++inode) {
      for (std::uint64_t device = 0; device < 2; ++device) {
        const int* value = table.find(identity(inode, device));
        const auto found = model.find(key_of(identity(inode, device)));
        ASSERT_EQ(value != nullptr, found != model.end()) << inode;
        if (value != nullptr) {
          EXPECT_EQ(*value, found->second);
        }
      }
    }
  }
}

// The slot a key's probe starts at in a table of 16, as the table places it.
std::size_t home_in_sixteen(const DirectoryIdentity& key) {
  return static_cast<std::size_t>((identity_hash(key) * 0x9E3779B97F4A7C15ULL) >> 60);
}

// Keys whose probes start in the last two slots of a table of 16 or the
// first two: their runs wrap round its end, and a removal shifts slots
// back across it. At most 8 are held at once, so the table stays at 16.
TEST(IdentityTable, ProbeRunsThatWrapRoundTheEnd) {
  std::vector<DirectoryIdentity> keys;
  for (std::uint64_t inode = 0; keys.size() < 12; ++inode) {
    const std::size_t home = home_in_sixteen(identity(inode));
    if (home >= 14 || home <= 1) keys.push_back(identity(inode));
  }
  std::mt19937_64 random(29);
  IdentityTable<int> table;
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, int> model;
  for (int step = 0; step < 5000; ++step) {
    const DirectoryIdentity& id = keys[random() % keys.size()];
    if (model.size() >= 8 || (model.count(key_of(id)) != 0 && random() % 2 == 0)) {
      int removed = -1;
      const bool erased = table.erase(id, removed);
      ASSERT_EQ(erased, model.erase(key_of(id)) == 1);
    } else {
      *table.insert(id).first = step;
      model[key_of(id)] = step;
    }
    for (const DirectoryIdentity& key : keys) {
      const int* value = table.find(key);
      const auto found = model.find(key_of(key));
      ASSERT_EQ(value != nullptr, found != model.end()) << "step " << step;
      if (value != nullptr) {
        ASSERT_EQ(*value, found->second);
      }
    }
  }
}

TEST(IdentityTable, SweepStopsOnceDone) {
  IdentityTable<int> table;
  for (int i = 0; i < 100; ++i) *table.insert(identity(i)).first = i;
  std::vector<int> removed;
  table.remove_if([](const DirectoryIdentity&, int) { return true; },
                  [&] { return removed.size() == 10; }, removed);
  EXPECT_EQ(removed.size(), 10u);
  EXPECT_EQ(table.size(), 90u);
}

}  // namespace
}  // namespace tovren
