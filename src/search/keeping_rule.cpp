/*
 * Settles whether a folder's listing is kept, by holding both its stamps against a moment less a
 * margin, and whether a kept one is reused, by plain equality.
 */
#include "search/keeping_rule.h"

namespace tovren {

bool needs_newest_stamp(FileSystemTrust trust) {
  return trust.kind == StampTrust::share;
}

bool may_be_kept(const Reading& reading) {
  const DirectoryState& state = reading.state;
  if (!reading.trust.trusted() || state.encrypted) return false;
  // A file system that keeps no stamps gives 0 for every change.
  if (state.stamps.modified == StampTime{} || state.stamps.changed == StampTime{}) return false;
  const std::chrono::nanoseconds margin = reading.trust.margin();
  const bool share = needs_newest_stamp(reading.trust);
  const StampTime settled = (share ? reading.newest_stamp : reading.began) - margin;
  // Strictly before: were the moment 10:00:10 and the margin 2 s, stamps of 10:00:07 would pass
  // and 10:00:08 would not.
  if (state.stamps.modified < settled && state.stamps.changed < settled) return true;
  // The latest moment means never seen, so it is ruled out first.
  return share && reading.seen_since != StampTime::max() &&
         reading.began - reading.seen_since >= margin;
}

bool may_keep(const Reading& reading, bool listed_whole) {
  return listed_whole && may_be_kept(reading);
}

bool may_stand_for(const DirectoryState& kept, const DirectoryState& now) {
  return kept == now;
}

}  // namespace tovren
