#include "session/folder_answer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tovren {
namespace {

TEST(FolderFromAnswer, TakesOffThePastedQuotesOnlyWhereTheyCannotBeAName) {
  struct Case {
    const char* answer;
    std::set<std::string, std::less<>> existing;
    bool names_hold_quotes;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> refused;
  const std::vector<Case> cases = {
      // Where names can hold quotes.
      {"/a b", {"/a b"}, true, "/a b"},
      {"'/a b'", {"/a b"}, true, "/a b"},
      {"\"/a b\"", {"/a b"}, true, "/a b"},
      {"'/a b'", {"/a b", "'/a b'"}, true, "'/a b'"},
      {"\"/q\"", {"/q", "\"/q\""}, true, "\"/q\""},
      {"'/a b\"", {"/a b"}, true, refused},
      {"''/a''", {"/a", "'/a'"}, true, "'/a'"},
      {"'/missing'", {"/a b"}, true, refused},
      {"''", {""}, true, refused},
      {"'", {""}, true, refused},
      {"'it's'", {"it's"}, true, "it's"},
      // Where they cannot, double quotes are always taken off, once.
      {"\"C:\\Tài liệu\"", {"C:\\Tài liệu"}, false, "C:\\Tài liệu"},
      {"C:\\Tài liệu", {"C:\\Tài liệu"}, false, "C:\\Tài liệu"},
      {"\"\"C:\\x\"\"", {"C:\\x"}, false, refused},
      {"'C:\\x'", {"C:\\x"}, false, refused},
      {"'C:\\x'", {"'C:\\x'"}, false, "'C:\\x'"},
      {"\"C:\\x", {"C:\\x"}, false, refused},
      {"\"", {""}, false, refused},
      {"\"\"", {""}, false, refused},
  };
  for (const Case& c : cases) {
    const auto exists = [&](std::string_view path) {
      return !path.empty() && c.existing.count(path) > 0;
    };
    EXPECT_EQ(folder_from_answer(c.answer, exists, c.names_hold_quotes), c.expected)
        << c.answer << (c.names_hold_quotes ? " (quotes in names)" : " (no quotes in names)");
  }
}

}  // namespace
}  // namespace tovren
