// Canonical equivalence: the one form in which differently composed texts
// that read alike compare equal.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// The canonical combining class of `cp`: 0 for a starter.
unsigned combining_class(char32_t cp);

/// `text` in Normalization Form D: every character fully decomposed and each
/// run of combining marks in canonical order. Bytes that are not valid UTF-8
/// count as U+FFFD.
std::u32string canonical_decomposition(std::string_view text);

}  // namespace tovren
