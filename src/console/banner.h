// The start-up banner.
#pragma once

#include <string_view>

namespace tovren {

/// The block-letter banner: a leading line break, then six rows of equal
/// width separated by line breaks, with no trailing line break.
std::string_view banner_text();

}  // namespace tovren
