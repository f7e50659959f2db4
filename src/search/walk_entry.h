// One entry met by a directory walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/directory.h"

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
  Phase phase;  // the phase that examines it
};

/// True when a name joined to `parent` needs a separator before it: unless
/// `parent` is empty, already ends with one, or is a drive alone ("Z:" and
/// a name is "Z:name", in that drive's current folder, as typed).
inline bool needs_separator(std::string_view parent) {
  return !parent.empty() && !is_path_separator(parent.back()) && !is_drive_alone(parent);
}

/// Appends `parent` joined with `name` to `out`.
inline void append_joined_path(std::string& out, std::string_view parent, std::string_view name) {
  out.append(parent);
  if (needs_separator(parent)) out.push_back(kPathSeparator);
  out.append(name);
}

/// `parent` joined with `name`, as a new path.
inline std::string joined(std::string_view parent, std::string_view name) {
  std::string full;
  full.reserve(parent.size() + name.size() + 1);
  append_joined_path(full, parent, name);
  return full;
}

}  // namespace tovren
