/*
 * Checks the path syntax rules through tables that hold the expected results for both kinds of
 * system, with kWindows choosing which one applies. The joining test puts each parent through the
 * three ways of joining and through needs_separator, so that they cannot come to disagree.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tovren {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(Path, DriveAloneIsALetterAndAColonOnWindows) {
  struct Case {
    std::string_view path;
    bool drive_alone;  // on Windows; nothing is one elsewhere
  };
  // "@" and "[" stand just outside A to Z, "`" and "{" just outside a to z; the two-byte letter
  // makes a path of three bytes.
  const Case cases[] = {
      {"Z:", true},   {"c:", true},   {"A:", true},  {"z:", true},  {"Z:\\", false},
      {"Z:/", false}, {"Z:a", false}, {"Z", false},  {":", false},  {"1:", false},
      {"@:", false},  {"[:", false},  {"`:", false}, {"{:", false}, {"\xC3\x80:", false},
      {"ZZ:", false}, {"", false},    {"::", false}, {"Z;", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_drive_alone(c.path), kWindows && c.drive_alone) << c.path;
  }
}

TEST(Path, JoiningPutsOneSeparatorWhereNoneIs) {
  const std::string sep(1, kPathSeparator);
  struct Case {
    std::string_view parent;
    std::string posix;    // the joined path with "name" on POSIX systems
    std::string windows;  // and on Windows
  };
  // A backslash is an ordinary character on POSIX, so "top\" still gains a slash there.
  const Case cases[] = {
      {"", "name", "name"},
      {"/", "/name", "/name"},
      {"top", "top/name", "top\\name"},
      {"top/", "top/name", "top/name"},
      {"top\\", "top\\/name", "top\\name"},
      {"//", "//name", "//name"},
      {"Z:", "Z:/name", "Z:name"},
      {"z:", "z:/name", "z:name"},
      {"Z:\\", "Z:\\/name", "Z:\\name"},
      {"Z:/", "Z:/name", "Z:/name"},
      {"Z:top", "Z:top/name", "Z:top\\name"},
      {"1:", "1:/name", "1:\\name"},
      {"\\\\server\\share", "\\\\server\\share/name", "\\\\server\\share\\name"},
  };
  for (const Case& c : cases) {
    const std::string& expected = kWindows ? c.windows : c.posix;
    EXPECT_EQ(joined_path(c.parent, "name"), expected) << c.parent;
    // "name" has 4 bytes, so anything beyond that is the separator: "top" gives 8 > 7, while
    // "top/" gives 8 > 8, which is false.
    EXPECT_EQ(needs_separator(c.parent), expected.size() > c.parent.size() + 4) << c.parent;
    // Text already in the string must survive and must not affect the choice of separator.
    std::string out = "kept:";
    append_joined_path(out, c.parent, "name");
    EXPECT_EQ(out, "kept:" + expected) << c.parent;
    std::string extended(c.parent);
    append_component(extended, "name");
    EXPECT_EQ(extended, expected) << c.parent;
  }
  // An empty name still gets its separator, since only the parent decides.
  EXPECT_EQ(joined_path("top", ""), "top" + sep);
}

}  // namespace
}  // namespace tovren
