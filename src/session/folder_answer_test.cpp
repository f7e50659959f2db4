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
    EXPECT_EQ(folder_from_answer(c.answer, exists, exists, c.names_hold_quotes), c.expected)
        << c.answer << (c.names_hold_quotes ? " (quotes in names)" : " (no quotes in names)");
  }
}

TEST(FolderFromAnswer, UndoesAShellWordsQuotingOnlyForAFolder) {
  const std::set<std::string, std::less<>> folders = {
      "/a/q'uote",    "/a/only space dir",    "/a/b\\c", "/a/x y", "/a/$HOME",
      "/a/tab\there", "/a/T\u00e0i li\u1ec7u"};
  const std::set<std::string, std::less<>> files = {"/a/file one", "/a/only\\ space\\ dir2"};
  struct Case {
    const char* answer;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> refused;
  const Case cases[] = {
      {"'/a/q'\\''uote'", "/a/q'uote"},
      {"/a/q\\'uote", "/a/q'uote"},
      {"\"/a/q'uote\"", "/a/q'uote"},
      {"/a/only\\ space\\ dir", "/a/only space dir"},
      {"/a/b\\\\c", "/a/b\\c"},
      {"\"/a/b\\\\c\"", "/a/b\\c"},
      {"\"/a/b\\c\"", "/a/b\\c"},  // a backslash that escapes nothing stays
      {"\"/a/\\$HOME\"", "/a/$HOME"},
      {"/a/'x y'", "/a/x y"},
      {"/a/x\\ y\\", refused},      // a backslash at the end
      {"'/a/q'\\''uote", refused},  // a quote left open
      {"''/a/x y''", refused},
      {"/a/x\"\" y", refused},
      {"/a/file\\ one", refused},  // a file, not a folder
      {"/a/missing\\ dir", refused},
      // bash's own quoting, as printf %q and ls write a name.
      {"$'/a/tab\\there'", "/a/tab\there"},
      {"/a/$'x y'", "/a/x y"},
      {"$'/a/x\\x20y'", "/a/x y"},
      {"$'/a/x\\040y'", "/a/x y"},
      {"$'/a/T\\u00e0i li\\u1ec7u'", "/a/T\u00e0i li\u1ec7u"},
      {"$'/a/x y", refused},
      {"$'/a/x\\0y'", refused},  // bash would cut the word at the NUL
      {"$'/a/x\\ud800y'", refused},
      // A file manager's URI, its escapes decoded.
      {"file:///a/x%20y", "/a/x y"},
      {"file://localhost/a/x%20y", "/a/x y"},
      {"file:///a/T%C3%A0i%20li%e1%bb%87u", "/a/T\u00e0i li\u1ec7u"},
      {"file://elsewhere/a/x%20y", refused},
      {"file:///a/x%2", refused},
      {"file:///a/x%00y", refused},
      {"file:///a/file%20one", refused},
      // An answer that names something as typed is taken as typed.
      {"/a/only\\ space\\ dir2", "/a/only\\ space\\ dir2"},
  };
  const auto exists = [&](std::string_view path) {
    return folders.count(path) > 0 || files.count(path) > 0;
  };
  const auto is_folder = [&](std::string_view path) { return folders.count(path) > 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_from_answer(c.answer, exists, is_folder, true), c.expected) << c.answer;
    // Where names cannot hold quotes, a backslash separates folders.
    if (c.expected && *c.expected != c.answer && c.answer[0] != '"') {
      EXPECT_EQ(folder_from_answer(c.answer, exists, is_folder, false), refused) << c.answer;
    }
  }
}

}  // namespace
}  // namespace tovren
