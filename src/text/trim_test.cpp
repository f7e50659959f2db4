/*
 * Runs a table of inputs through trim_white_space, with white space of one to three bytes,
 * look-alikes that must stay, and all-white and empty text.
 */
#include "text/trim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovren {
namespace {

TEST(TrimWhiteSpace, RemovesExactlyWhiteSpaceAtBothEnds) {
  struct Case {
    std::string input, expected;
  };
  // In the last row the backward scan passes A0 to reach C2 and drops U+00A0, then steps from A9
  // to C3 and keeps the letter.
  const std::vector<Case> cases = {
      {"  /home/user\t\r\n", "/home/user"},
      {"\v\f/tmp\n", "/tmp"},
      {"\u00a0\u3000folder\u2028\u0085", "folder"},
      {"\u1680\u2000\u200a\u202f\u205f\u2029x", "x"},
      {"  my  folder  ", "my  folder"},                      // inner spaces stay
      {"\"/quoted path\"\n", "\"/quoted path\""},            // quotes stay
      {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},  // not White_Space
      {"\ufeffbom", "\ufeffbom"},
      {" \t\r\n ", ""},
      {"", ""},
      {"p\t", "p"},
      {"\u00e9\u00a0", "\u00e9"},  // a two-byte letter before trailing white space
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tovren
