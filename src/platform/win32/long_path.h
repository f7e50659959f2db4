// Paths in the form that the wide Win32 calls take without a length limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovren {

/// The `\\?\` form of the UTF-8 `path` as a user typed it (relative or
/// absolute, with `\` or `/`), made absolute and normalised as Windows does
/// for any path. Empty when the path can name nothing: it is empty, holds a
/// NUL byte, is not UTF-8 or is longer than any path Windows can take.
std::wstring long_path(std::string_view path);

/// True when a path of `units` UTF-16 code units is too long for Windows,
/// whose calls would otherwise cut it silently at a 16-bit byte count.
inline bool is_too_long_for_windows(std::size_t units) {
  return units > 32767;
}

}  // namespace tovren
