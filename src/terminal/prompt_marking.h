// A prompt prepared for a line editor that must know which of its bytes
// take no room on the screen.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// `prompt` with each run that takes no room on the screen (escape
/// sequences, and the variation selectors U+FE00 to U+FE0F, which the editor
/// would otherwise leave out) put between two `invisible` bytes. A closing
/// colour sequence after the prompt's trailing spaces is moved before them:
/// the editor shows nothing after the last visible character.
std::string marked_prompt(std::string_view prompt, char invisible);

}  // namespace tovren
