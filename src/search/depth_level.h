// How deep the walked directories lie below the searched folder.
#pragma once

#include <cstdint>

namespace tovren {

/// The depth of the directories whose subtrees the second phase walks: one
/// when no entry directly inside the folder is a non-empty directory, two
/// otherwise. It also settles which links are walked (see `walks_into`).
enum class DepthLevel : std::uint8_t { one = 1, two = 2 };

/// The level as the number a user is shown.
constexpr unsigned level_number(DepthLevel level) {
  return static_cast<unsigned>(level);
}

}  // namespace tovren
