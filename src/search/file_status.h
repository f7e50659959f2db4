// Whether a path names anything, asked of the file system with links followed.
#pragma once

#include <string_view>

namespace tovren {

/// True when the path's details can be read (links followed), whatever the
/// kind of object. A path holding a NUL byte names nothing.
bool path_exists(std::string_view path);

}  // namespace tovren
