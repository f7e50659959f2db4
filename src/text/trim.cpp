/*
 * Narrows a view from the front by decoding forward, then from the back by stepping over
 * continuation bytes to each character's first byte.
 */
#include "text/trim.h"

#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace tovren {

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8(text, begin);
    if (!is_white_space(step.code_point)) break;
    begin += step.length;
  }
  std::size_t end = text.size();
  // All-white text leaves begin at the end already, so this loop is skipped and the view is empty.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_utf8_continuation(text[start])) --start;
    if (!is_white_space(decode_utf8(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tovren
