/*
 * Replays the keys one by one into a text, applying editing keys as they come. Each edit stops at
 * the start of the current line, so finished lines stay as they are.
 */
#include "terminal/key_cooking.h"

#include "text/utf8.h"

namespace tovren {
namespace {

bool is(char key, int rule) {
  // The cast keeps bytes from 0x80 up from comparing as negative numbers.
  return rule != LineRules::kNoKey && static_cast<unsigned char>(key) == rule;
}

}  // namespace

CookedKeys cook_keys(std::string_view keys, const LineRules& rules) {
  CookedKeys cooked;
  std::string& text = cooked.text;
  for (const char key : keys) {
    const std::size_t line_start = text.rfind('\n') + 1;  // 0 when there is none
    if (rules.canonical && is(key, rules.end_of_input)) {
      if (text.size() == line_start) {
        cooked.ended = true;
        break;
      }
      continue;  // ends a partial line, which the reader takes as it is
    }
    if (rules.canonical && is(key, rules.erase)) {
      while (text.size() > line_start && is_utf8_continuation(text.back())) text.pop_back();
      // Removes the lead byte: for "\xC3\xA0" the loop has already taken 0xA0.
      if (text.size() > line_start) text.pop_back();
      continue;
    }
    if (rules.canonical && is(key, rules.kill)) {
      text.resize(line_start);
      continue;
    }
    // Applies outside canonical mode too.
    text.push_back(key == '\r' && rules.cr_to_nl ? '\n' : key);
  }
  return cooked;
}

}  // namespace tovren
