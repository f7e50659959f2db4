#include "terminal/tab_completion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tovren {
namespace {

// A completer over a fixed answer per typed path, which records what it was
// asked.
struct Fixture {
  std::map<std::string, FolderCompletion> answers;
  std::vector<std::string> asked;
  TabCompletion tab{[this](std::string_view typed) {
    asked.emplace_back(typed);
    const auto found = answers.find(std::string(typed));
    return found == answers.end() ? FolderCompletion{} : found->second;
  }};
};

TEST(TabCompletion, ShowsNamesAsATerminalShowsPathsAndAnswersWithTheirBytes) {
  struct Case {
    const char* typed;
    FolderCompletion completion;
    std::size_t erased;
    const char* inserted;  // onto the line
    const char* answer;    // of the line so completed
  };
  const Case cases[] = {
      {"/r/ne", {"w\nline/", 0, {}}, 0, "w\\x0Aline/", "/r/new\nline/"},
      {"/r/ca", {"f\xE9/", 0, {}}, 0, "f\xEF\xBF\xBD/", "/r/caf\xE9/"},
      {"/r/t", {"\tx\x1B[31m/", 0, {}}, 0, "\\tx\\x1B[31m/", "/r/t\tx\x1B[31m/"},
      {"/r/plain", {"er/", 0, {}}, 0, "er/", "/r/plainer/"},
      // Typed decomposed, stored composed: the typed letters are replaced.
      {"/r/Nha\xCC\xA3", {"Nh\xE1\xBA\xA1/", 5, {}}, 2, "\xE1\xBA\xA1/", "/r/Nh\xE1\xBA\xA1/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Fixture f;
    f.answers[c.typed] = c.completion;
    f.tab.begin_line();
    const std::string typed = c.typed;
    const TabEdit edit = f.tab.tab(typed, typed.size());
    EXPECT_FALSE(edit.bell);
    EXPECT_EQ(edit.erased_letters, c.erased);
    EXPECT_EQ(edit.inserted, c.inserted);
    std::string shown = typed;
    for (std::size_t i = 0; i < edit.erased_letters; ++i) {
      while ((shown.back() & 0xC0) == 0x80) shown.pop_back();
      shown.pop_back();
    }
    EXPECT_EQ(f.tab.answer(shown + edit.inserted), c.answer);
  }
}

TEST(TabCompletion, GoesOnFromTheNamesAsTheyAreUntilTheLineChangesThem) {
  Fixture f;
  f.answers["/r/ne"] = {"w\nline/", 0, {}};
  f.answers["/r/new\nline/"] = {"inner/", 0, {}};
  f.tab.begin_line();
  f.tab.tab("/r/ne", 5);
  const std::string shown = "/r/new\\x0Aline/";
  const TabEdit deeper = f.tab.tab(shown, shown.size());
  EXPECT_EQ(f.asked.back(), "/r/new\nline/");
  EXPECT_EQ(deeper.inserted, "inner/");
  EXPECT_EQ(f.tab.answer(shown + "inner/ "), "/r/new\nline/inner/ ");
  // Taking back the trailing "/" keeps the name before it.
  EXPECT_EQ(f.tab.answer("/r/new\\x0Aline/inner"), "/r/new\nline/inner");
  // A line edited inside what was completed is taken as it shows.
  EXPECT_EQ(f.tab.answer("/r/new\\x0Bline/inner/"), "/r/new\\x0Bline/inner/");
  // The answer recalled at a later prompt gives the same folder.
  f.tab.begin_line();
  EXPECT_EQ(f.tab.answer(shown + "inner/ "), "/r/new\nline/inner/ ");
}

TEST(TabCompletion, ListsTheNamesThatFitOnceForTheSameLine) {
  Fixture f;
  f.answers["/r/Do"] = {"", 0, {"Documents", "Downloads"}};
  f.answers["/r/Dox"] = {"", 0, {"Doxa", "Doxb"}};
  f.tab.begin_line();
  EXPECT_EQ(f.tab.tab("/r/Do", 5).listed.size(), 2u);
  const TabEdit again = f.tab.tab("/r/Do", 5);
  EXPECT_TRUE(again.listed.empty());
  EXPECT_TRUE(again.bell);
  // Another line, other names, a folder that now holds more, a new prompt:
  // listed anew.
  EXPECT_EQ(f.tab.tab("/r/Dox", 6).listed.size(), 2u);
  EXPECT_EQ(f.tab.tab("/r/Do", 5).listed.size(), 2u);
  f.answers["/r/Do"].candidates.push_back("Dough");
  EXPECT_EQ(f.tab.tab("/r/Do", 5).listed.size(), 3u);
  f.tab.begin_line();
  EXPECT_EQ(f.tab.tab("/r/Do", 5).listed.size(), 3u);
  // Nothing fits: the bell.
  EXPECT_TRUE(f.tab.tab("/r/zz", 5).bell);
}

}  // namespace
}  // namespace tovren
