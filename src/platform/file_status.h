// Whether a path names anything.
#pragma once

#include <string_view>

namespace tovren {

/// True when the path's details can be read (links followed), whatever the
/// kind of object. A path holding a NUL byte names nothing.
bool path_exists(std::string_view path);

}  // namespace tovren
