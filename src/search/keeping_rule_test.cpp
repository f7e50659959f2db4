/*
 * Checks the rule for keeping a listing and the rule for reusing one, each through a table of
 * labelled rows. A row of the first table builds a reading from a common base, often with one
 * thing altered, and gives the expected answer; whether the listing was read whole is a flag
 * beside it. A row of the second alters a copy of one kept state. A failing row prints its label.
 */
#include "search/keeping_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tovren {
namespace {

using namespace std::chrono_literals;

// A fixed moment, 490560 hours past the zero stamp: results do not hang on the real clock, and
// taking off an hour or two never lands on 0, which the rule refuses.
const StampTime kNoon = StampTime{} + std::chrono::hours(24 * 365 * 56);
const FileSystemTrust kLocal{StampTrust::local};
const FileSystemTrust kShare{StampTrust::share};
const FileSystemTrust kUntrusted{StampTrust::none};

// A folder whose reading began at noon on this machine's clock.
Reading reading_of(FileSystemTrust trust, StampTime modified, StampTime changed) {
  // The newest stamp is the folder's own status change and `seen_since` stays at never, so a
  // share's reading is refused as it stands: a stamp is not a margin older than itself. A share's
  // row must move one of the two to be kept. Local rows ignore both.
  Reading reading;
  reading.state.identity = {7, 0, 42, 1001};
  reading.state.stamps = {modified, changed};
  reading.began = kNoon;
  reading.trust = trust;
  reading.newest_stamp = changed;
  return reading;
}

struct KeepRow {
  const char* what;
  // A `std::function`, since rows capture `settled`, which a bare function pointer could not hold.
  std::function<Reading()> reading;
  bool whole;
  bool kept;
};

// Whether a listing may be kept: every input of the rule.
TEST(KeepingRule, KeepsOnlyWhatNoLaterChangeCanLeaveUnstamped) {
  // The rows hold only while a second lies within both margins and a minute clears them: the local
  // margin must be under a minute, the share's at most one. A changed margin may need other times
  // here.
  const StampTime settled = kNoon - 1min;
  const KeepRow rows[] = {
      {"local, settled, whole", [&] { return reading_of(kLocal, settled, settled); }, true, true},
      {"local, settled, cut short", [&] { return reading_of(kLocal, settled, settled); }, false,
       false},
      {"not trusted", [&] { return reading_of(kUntrusted, settled, settled); }, true, false},
      {"modified within the margin", [&] { return reading_of(kLocal, kNoon - 1s, settled); }, true,
       false},
      {"changed within the margin", [&] { return reading_of(kLocal, settled, kNoon - 1s); }, true,
       false},
      {"exactly a margin old",
       [&] { return reading_of(kLocal, kNoon - kLocal.margin(), kNoon - kLocal.margin()); }, true,
       false},
      {"stamps ahead of the clock", [&] { return reading_of(kLocal, kNoon + 1s, kNoon + 1s); },
       true, false},
      {"modification stamp 0", [&] { return reading_of(kLocal, StampTime{}, settled); }, true,
       false},
      {"status-change stamp 0", [&] { return reading_of(kLocal, settled, StampTime{}); }, true,
       false},
      {"encrypted",
       [&] {
         Reading r = reading_of(kLocal, settled, settled);
         // Whole, local and settled, so the flag alone brings the refusal.
         r.state.encrypted = true;
         return r;
       },
       true, false},
      // A share's stamps say nothing against this machine's clock: only
      // against a stamp of the same server.
      {"share, its newest stamp its own", [&] { return reading_of(kShare, settled, settled); },
       true, false},
      {"share, a stamp an hour newer seen there",
       [&] {
         Reading r = reading_of(kShare, settled, settled);
         r.newest_stamp = settled + 1h;
         return r;
       },
       true, true},
      {"share, a stamp seen a second newer",
       [&] {
         Reading r = reading_of(kShare, settled, settled);
         // One second less the margin is not past `settled`, so the stamps do not lie before it.
         r.newest_stamp = settled + 1s;
         return r;
       },
       true, false},
      {"share, cut short",
       [&] {
         Reading r = reading_of(kShare, settled, settled);
         r.newest_stamp = settled + 1h;
         return r;
       },
       false, false},
      // Its clock an hour behind, whole seconds: just stamped, its stamps
      // look an hour old to this machine.
      {"share an hour behind, just changed",
       [&] {
         const StampTime just = std::chrono::floor<std::chrono::seconds>(kNoon - 1h);
         // Against this machine's clock these stamps would pass, being an hour old; against the
         // newest stamp, which equals them, they fail.
         Reading r = reading_of(kShare, just, just);
         r.newest_stamp = just;
         return r;
       },
       true, false},
      {"share an hour behind, changed long before its newest stamp",
       [&] {
         const StampTime just = std::chrono::floor<std::chrono::seconds>(kNoon - 1h);
         Reading r = reading_of(kShare, just - 1h, just - 1h);
         r.newest_stamp = just;
         return r;
       },
       true, true},
      {"share an hour ahead, changed long before its newest stamp",
       [&] {
         // The folder's stamps fall exactly on `kNoon`, too new for this machine's clock, yet an
         // hour before the newest stamp, which is what counts.
         const StampTime just = kNoon + 1h;
         Reading r = reading_of(kShare, just - 1h, just - 1h);
         r.newest_stamp = just;
         return r;
       },
       true, true},
      // Stamps as new as the server's newest, a tree copied in one go:
      // kept once these very stamps were seen a margin earlier.
      {"share, the same stamps seen a minute earlier",
       [&] {
         Reading r = reading_of(kShare, settled, settled);
         // The newest stamp still equals the folder's, so only the wait of 60 seconds can let it
         // through.
         r.seen_since = kNoon - 1min;
         return r;
       },
       true, true},
      {"share, the same stamps seen a second earlier",
       [&] {
         Reading r = reading_of(kShare, settled, settled);
         r.seen_since = kNoon - 1s;
         return r;
       },
       true, false},
      {"share, seen a minute earlier, cut short",
       [&] {
         Reading r = reading_of(kShare, settled, settled);
         r.seen_since = kNoon - 1min;
         return r;
       },
       false, false},
      {"local, seen earlier, within the margin of this clock",
       [&] {
         Reading r = reading_of(kLocal, kNoon - 1s, kNoon - 1s);
         // The wait of a minute would do on a share; a local folder gets no such second chance.
         r.seen_since = kNoon - 1min;
         return r;
       },
       true, false},
      {"share, modification stamp set past its newest",
       [&] {
         // The status change is old enough, but both stamps must be, and the modification lies an
         // hour past the newest.
         Reading r = reading_of(kShare, settled + 2h, settled);
         r.newest_stamp = settled + 1h;
         return r;
       },
       true, false},
  };
  for (const KeepRow& row : rows) {
    const Reading reading = row.reading();
    // The label is printed on failure, as the row's number is not.
    EXPECT_EQ(may_keep(reading, row.whole), row.kept) << row.what;
    // Before its end, all but the end is known.
    EXPECT_EQ(may_be_kept(reading), may_keep(reading, true)) << row.what;
  }
}

// Whether a kept listing stands for a fresh read: the same object on the
// same mount, with the very same stamps.
TEST(KeepingRule, AKeptListingStandsOnlyForTheSameFolderUnchanged) {
  DirectoryState kept;
  kept.identity = {7, 3, 42, 1001};
  kept.stamps = {kNoon - 1h, kNoon - 1h};
  struct Row {
    const char* what;
    void (*change)(DirectoryState&);
    bool stands;
  };
  const Row rows[] = {
      {"unchanged", [](DirectoryState&) {}, true},
      {"another mount", [](DirectoryState& s) { s.identity.mount += 1; }, false},
      {"another device", [](DirectoryState& s) { s.identity.device += 1; }, false},
      {"another inode", [](DirectoryState& s) { s.identity.low += 1; }, false},
      {"another file ID half", [](DirectoryState& s) { s.identity.high += 1; }, false},
      {"modified a nanosecond later", [](DirectoryState& s) { s.stamps.modified += 1ns; }, false},
      {"changed a nanosecond later", [](DirectoryState& s) { s.stamps.changed += 1ns; }, false},
      {"modification stamp set back", [](DirectoryState& s) { s.stamps.modified -= 1h; }, false},
      {"now encrypted", [](DirectoryState& s) { s.encrypted = true; }, false},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that changes do not add up.
    DirectoryState now = kept;
    row.change(now);
    // Equality, not order: a stamp set back an hour is refused just as one a nanosecond later is.
    EXPECT_EQ(may_stand_for(kept, now), row.stands) << row.what;
  }
}

}  // namespace
}  // namespace tovren
