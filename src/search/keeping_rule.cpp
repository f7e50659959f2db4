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
  const StampTime reached =
      needs_newest_stamp(reading.trust) ? reading.newest_stamp : reading.began;
  const StampTime settled = reached - reading.trust.margin();
  return state.stamps.modified < settled && state.stamps.changed < settled;
}

bool may_keep(const Reading& reading, bool listed_whole) {
  return listed_whole && may_be_kept(reading);
}

bool may_stand_for(const DirectoryState& kept, const DirectoryState& now) {
  return kept == now;
}

}  // namespace tovren
