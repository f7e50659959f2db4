// Which entries a search goes into, links included.
#pragma once

#include "platform/directory.h"
#include "search/depth_level.h"

namespace tovren {

/// Whether the second phase walks the subtree of an entry of `type`,
/// `depth` levels below the folder. Real directories are walked wherever
/// they lie. A link is walked only at the depth level itself: at the top
/// when the level is one, two levels down when it is two; a link at the top
/// at level two is only examined, and links deeper down never walked. A
/// walked link fails to open unless it leads to a directory.
constexpr bool walks_into(EntryType type, unsigned depth, DepthLevel level) {
  if (type == EntryType::directory) return true;
  return type == EntryType::symlink && depth == level_number(level);
}

/// Whether opening an entry that `walks_into` admits follows a link: only
/// where the entry is one, since real directories need no following.
constexpr bool opens_through_link(EntryType type) {
  return type == EntryType::symlink;
}

/// Whether the depth decision looks into an entry of `type` at the top: what
/// a level-one walk would go into, and entries listed without a type, which
/// may be either. It opens them with links followed.
constexpr bool decides_depth(EntryType type) {
  return type == EntryType::unknown || walks_into(type, 1, DepthLevel::one);
}

}  // namespace tovren
