// One entry met by a directory walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/path.h"
#include "text/text_traits.h"

namespace tovren {

/// The two phases of a search: the entries directly inside the folder, then
/// everything deeper.
enum class Phase : std::uint8_t { first = 1, second = 2 };

/// A walk entry, viewed in place: the path of the directory that lists it and
/// its own name, so that no full path is built for entries that do not match.
struct WalkEntry {
  std::string_view parent;  // the walk's root path joined with the names below it
  std::string_view name;    // the last component of the full path
  unsigned depth;           // counted from the searched folder
  EntryType type;
  Phase phase;                    // the phase that examines it
  TextTraits parent_traits = {};  // of `parent`, where the walk knows them
};

}  // namespace tovren
