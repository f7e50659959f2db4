// Path syntax on this system: separators, the drive-alone rule, joining.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// What joins a folder and a name in a path on this system.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

/// Whether the system names files in UTF-16, so that a name listed with a
/// lone surrogate holds it as three WTF-8 bytes.
#ifdef _WIN32
inline constexpr bool kNamesAreUtf16 = true;
#else
inline constexpr bool kNamesAreUtf16 = false;
#endif

/// True for the separators this system accepts at the end of a folder.
constexpr bool is_path_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

/// True for a drive letter alone, "Z:": the current folder of that drive,
/// to which a name is joined with no separator. Only Windows has drives.
constexpr bool is_drive_alone(std::string_view path) {
#ifdef _WIN32
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
#else
  (void)path;
  return false;
#endif
}

/// True when a name joined to `parent` needs a separator before it: unless
/// `parent` is empty, already ends with one, or is a drive alone ("Z:" and
/// a name is "Z:name", in that drive's current folder, as typed).
constexpr bool needs_separator(std::string_view parent) {
  return !parent.empty() && !is_path_separator(parent.back()) && !is_drive_alone(parent);
}

/// Appends `parent` joined with `name` to `out`.
inline void append_joined_path(std::string& out, std::string_view parent, std::string_view name) {
  out.append(parent);
  if (needs_separator(parent)) out.push_back(kPathSeparator);
  out.append(name);
}

/// Extends `path` in place by one more component, `name`.
inline void append_component(std::string& path, std::string_view name) {
  if (needs_separator(path)) path.push_back(kPathSeparator);
  path.append(name);
}

/// `parent` joined with `name`.
inline std::string joined_path(std::string_view parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  append_joined_path(path, parent, name);
  return path;
}

}  // namespace tovren
