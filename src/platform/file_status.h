// Whether a path names anything, and whether that is a folder.
#pragma once

#include <string_view>

namespace tovren {

/// True when the path's details can be read (links followed), whatever the
/// kind of object. A path holding a NUL byte names nothing.
bool path_exists(std::string_view path);

/// True when the path names a directory, links followed, whether or not it
/// can be listed.
bool is_directory(std::string_view path);

/// 0 when the directory at `path` (links followed) can be opened to be
/// listed, or else the <cerrno> number that says why not.
int listing_refusal(std::string_view path);

}  // namespace tovren
