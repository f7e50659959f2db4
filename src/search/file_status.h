// Questions about a path, asked of the file system with links followed.
#pragma once

#include <string_view>

namespace tovren {

/// True when the path's details can be read (links followed), whatever the
/// kind of object. A path holding a NUL byte names nothing.
bool path_exists(std::string_view path);

/// True when the path's details can be read (links followed) and report a
/// directory.
bool is_directory(std::string_view path);

}  // namespace tovren
