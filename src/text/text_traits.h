// What a path's bytes are known to be, carried along as the path grows, so
// that a deep path is not looked at again for every entry below it.
#pragma once

#include <string_view>

#include "text/utf8.h"

namespace tovren {

/// Whether a text is well-formed UTF-8, and whether it is printable ASCII
/// (what a terminal shows as it is). False means not known to be.
struct TextTraits {
  bool utf8 = false;
  bool printable_ascii = false;
};

/// The traits of `text`, each checked a word at a time.
inline TextTraits traits_of(std::string_view text) {
  const bool printable = printable_ascii_run_length(text) == text.size();
  return {printable || is_valid_utf8(text), printable};
}

/// The traits of `head` joined to `tail` by a separator that is printable
/// ASCII: a sequence cut short at the end of one is never completed by the
/// other, so the whole is UTF-8 exactly where both parts are.
inline TextTraits joined_traits(TextTraits head, TextTraits tail) {
  return {head.utf8 && tail.utf8, head.printable_ascii && tail.printable_ascii};
}

}  // namespace tovren
