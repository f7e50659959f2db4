// Trimming of entered lines.
#pragma once

#include <string_view>

namespace tovren {

/// `text` without the Unicode White_Space characters at either end; inner
/// characters are never touched. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace tovren
