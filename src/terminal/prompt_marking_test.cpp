#include "terminal/prompt_marking.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

TEST(MarkedPrompt, MarksWhatTakesNoRoom) {
  struct Case {
    std::string prompt;
    std::string marked;  // with | for the marker
  };
  const Case cases[] = {
      {"Enter: ", "Enter: "},
      // The prompt as the prompts print it, in colour.
      {"\x1b[1;32m\xE2\x8C\xA8\xEF\xB8\x8F Enter keyword: \x1b[0m",
       "|\x1b[1;32m|\xE2\x8C\xA8|\xEF\xB8\x8F| Enter keyword:|\x1b[0m| "},
      {"a  \x1b[0m", "a|\x1b[0m|  "},
      {"ab\x1b[0m", "ab|\x1b[0m|"},
      // A last sequence that is not a colour stays where it is.
      {"a \x1b[2J", "a |\x1b[2J|"},
      {"\x1b"
       "7x",
       "|\x1b"
       "7|x"},
      {"ab\x1b[", "ab|\x1b[|"},
      {"a\xEF\xB8\x8E"
       "b",
       "a|\xEF\xB8\x8E|b"},
      // U+FE10 is a letter that shows.
      {"a\xEF\xB8\x90", "a\xEF\xB8\x90"},
      {"\xEF\xB8", "\xEF\xB8"},
  };
  for (const Case& c : cases) {
    std::string expected = c.marked;
    for (char& ch : expected)
      if (ch == '|') ch = '\1';
    EXPECT_EQ(marked_prompt(c.prompt, '\1'), expected) << c.prompt;
  }
}

}  // namespace
}  // namespace tovren
