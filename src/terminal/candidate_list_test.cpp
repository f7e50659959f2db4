#include "terminal/candidate_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovren {
namespace {

// Columns as a terminal gives them: one per code point, two for the
// ideographs of these cases.
std::size_t columns_of(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) n += byte == 0xE6 ? 2 : 1;
  }
  return n;
}

TEST(CandidateList, LaysOutWholeNamesInColumnsThatFit) {
  struct Case {
    std::vector<std::string> names;
    std::size_t columns;
    std::string lines;
  };
  const Case cases[] = {
      {{"Documents", "Downloads"}, 80, "Documents  Downloads\n"},
      {{"alpha", "beta", "gamma"}, 80, "alpha  beta   gamma\n"},
      // Down each column, never wider than the terminal.
      {{"alpha", "beta", "gamma"}, 12, "alpha  gamma\nbeta\n"},
      {{"alpha", "beta", "gamma"}, 19, "alpha  beta   gamma\n"},
      {{"alpha", "beta", "gamma"}, 18, "alpha  gamma\nbeta\n"},
      {{"a", "b", "c", "d", "e"}, 7, "a  c  e\nb  d\n"},
      {{"a-long-name", "b"}, 5, "a-long-name\nb\n"},
      {{"\xE6\x97\xA5\xE6\x9C\xAC", "ab", "cd"}, 10, "\xE6\x97\xA5\xE6\x9C\xAC  cd\nab\n"},
      // What could drive the terminal is shown, not obeyed.
      {{"t\x1b]2;PWNED\a x", "esc\x1b[31mdir"}, 80, "t\\x1B]2;PWNED\\x07 x  esc\\x1B[31mdir\n"},
      {{"new\nline", "caf\xE9", "tab\there"},
       80,
       "new\\x0Aline  caf\xEF\xBF\xBD         tab\\there\n"},
      {{"only"}, 80, "only\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_list(c.names, c.columns, columns_of), c.lines)
        << c.names.front() << " in " << c.columns;
  }
}

}  // namespace
}  // namespace tovren
