/*
 * Checks the text as a whole, then walks it character by character and reports the first break
 * with its code point and byte offset. The order matters: decoding relies on the UTF-8 check, and
 * the look at the byte after a space on the check of both ends.
 */
#include "text/fold_invariants.h"

#include <cstdio>

#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace tovren {
namespace {

std::string describe(const char* what, char32_t cp, std::size_t pos) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s U+%04X at byte %zu", what, static_cast<unsigned>(cp),
                pos);
  return buffer;
}

}  // namespace

std::string fold_invariant_violation(std::string_view folded) {
  if (!is_valid_utf8(folded)) return "invalid UTF-8";
  if (!folded.empty() && (folded.front() == ' ' || folded.back() == ' ')) {
    return "space at an end";
  }
  for (std::size_t pos = 0; pos < folded.size();) {
    const Utf8Step step = decode_utf8(folded, pos);
    const char32_t cp = step.code_point;
    if (cp == U' ') {
      if (folded[pos + 1] == ' ') return describe("two spaces", cp, pos);
    } else if (!is_alphanumeric(cp)) {
      return describe("not alphanumeric:", cp, pos);
    } else if (is_mark(cp)) {
      return describe("mark", cp, pos);
    } else if (lower_case_mapping(cp) != std::u32string(1, cp)) {
      // The whole mapping is compared, so one that gives several characters counts as a change
      // too.
      return describe("changes under lower-casing:", cp, pos);
    }
    pos += step.length;
  }
  return {};
}

}  // namespace tovren
