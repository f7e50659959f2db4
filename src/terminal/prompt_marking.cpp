/*
 * Brings a closing colour sequence in front of the trailing spaces, then copies the prompt in one
 * pass, wrapping each run that takes no room in marker bytes. Other bytes pass through unchanged.
 */
#include "terminal/prompt_marking.h"

#include <algorithm>

namespace tovren {

std::string marked_prompt(std::string_view prompt, char invisible) {
  std::string moved;
  const std::size_t reset = prompt.rfind('\x1b');
  if (reset != std::string_view::npos &&
      prompt.find_first_not_of("\x1b[0123456789;m", reset) == std::string_view::npos) {
    // With "a" and two spaces before the sequence, `spaces` is 1 and `reset` 3, so the sequence
    // goes to index 1. With `reset` 0 the search position wraps round to cover the whole prompt,
    // and nothing moves.
    const std::size_t spaces = prompt.find_last_not_of(' ', reset - 1) + 1;
    if (spaces < reset) {
      moved.append(prompt.substr(0, spaces)).append(prompt.substr(reset));
      moved.append(prompt.substr(spaces, reset - spaces));
      prompt = moved;
    }
  }
  std::string marked;
  std::size_t i = 0;
  while (i < prompt.size()) {
    std::size_t end = i + 1;
    if (prompt[i] == '\x1b') {
      // A control sequence ends at its final byte, in @ to ~.
      if (end < prompt.size() && prompt[end] == '[') {
        ++end;
        while (end < prompt.size() && !(prompt[end] >= '@' && prompt[end] <= '~')) ++end;
      }
      // Steps past the final byte; the limit covers a sequence cut off at the prompt's end.
      end = std::min(end + 1, prompt.size());
    } else if (prompt.substr(i, 2) == "\xEF\xB8" && i + 2 < prompt.size() &&
               static_cast<unsigned char>(prompt[i + 2]) >= 0x80 &&
               static_cast<unsigned char>(prompt[i + 2]) <= 0x8F) {
      end = i + 3;  // U+FE00 to U+FE0F
    } else {
      marked.push_back(prompt[i++]);
      continue;
    }
    marked.push_back(invisible);
    marked.append(prompt.substr(i, end - i));
    marked.push_back(invisible);
    i = end;
  }
  return marked;
}

}  // namespace tovren
