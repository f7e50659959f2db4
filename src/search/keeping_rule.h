// The one rule for what a session remembers: when a folder's listing may be
// kept, and when a kept listing may stand for a fresh read of its folder.
//
// A listing is kept only when the folder's file system stamps every change
// of a folder's entries (trust_of_kind), it was read to its end, its names
// are not encrypted, its stamps are not 0, and both its stamps lie at least
// the file system's margin before a moment the stamping clock is known to
// have reached before the listing began. On a local disk that moment is
// this machine's clock, read before the stamps. On a share the server
// stamps with a clock of its own, minutes or hours off this machine's: the
// moment is the newest status-change stamp that server gave on that mount
// before the listing began. Why that holds: the stamping clock had passed
// that moment when the listing began, so a change made during or after the
// listing is stamped at that moment or later, which at the stamps'
// granularity (no coarser than the margin) is a status-change stamp other
// than the one kept; nobody can set that stamp back. A share's folder whose
// stamps are all as new as its server's newest (a tree copied in one go) is
// kept too once this machine saw the same stamps a margin before the listing
// began: the server had stamped them by then, and a change after the
// listing began comes a margin of time later on any clock that runs at the
// rate of this one, so its stamp differs too. A kept listing then
// stands for a fresh read only when the folder is the same object on the
// same mount (device, inode or file ID, and the mount's ID, which is never
// handed out again) with the very same stamps: any change since shows.
#pragma once

#include "platform/directory_state.h"
#include "platform/stamp_trust.h"

namespace tovren {

/// What is known of one folder when its listing begins.
struct Reading {
  DirectoryState state;      // read after `began`, before the first entry
  StampTime began{};         // this machine's clock, read before `state`
  FileSystemTrust trust;     // of the mount the folder lies on
  StampTime newest_stamp{};  // on a share: the newest status-change stamp its
                             // server gave on that mount, `state`'s included
  // On a share: when this machine's clock, read just after the stamps, first
  // showed these very stamps on an earlier reading; the latest moment there
  // is when never.
  StampTime seen_since = StampTime::max();
};

/// Whether `trust`'s rule needs the newest stamp its server gave and the
/// moment the stamps were first seen (`Reading::newest_stamp`, `seen_since`).
bool needs_newest_stamp(FileSystemTrust trust);

/// Whether the listing that follows `reading` may be kept, should it be read
/// to its end: all of the rule but the end.
bool may_be_kept(const Reading& reading);

/// Whether the listing that followed `reading` may be kept, once it ended,
/// whole or not.
bool may_keep(const Reading& reading, bool listed_whole);

/// Whether a listing kept from a folder in state `kept` stands for a fresh
/// read of the folder now read as `now`.
bool may_stand_for(const DirectoryState& kept, const DirectoryState& now);

}  // namespace tovren
