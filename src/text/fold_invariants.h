// Checks that a text has the shape every folded name has; shared by the unit
// tests and the fuzz target.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// Describes the first way in which `folded` is not a possible result of
/// `fold_name` (invalid UTF-8, a character that is neither alphanumeric nor a
/// single inner U+0020, a mark, a character that lower-casing changes), or
/// returns an empty string when it has the shape of one.
std::string fold_invariant_violation(std::string_view folded);

}  // namespace tovren
