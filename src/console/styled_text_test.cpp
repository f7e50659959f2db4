/*
 * Checks the exact bytes that `render` and `render_into` produce, with colour forced on, forced
 * off or left to the run's own decision. Values come from `plain`, the named colour helpers and
 * the `with_` builders, and most expected strings spell out their escape sequences. The cases
 * cover code order, resets embedded in the text, line breaks, and unstyled or empty text.
 */
#include "console/styled_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/colour_choice.h"

namespace tovren {
namespace {

TEST(StyledTextTest, BoldComesBeforeColourWhicheverWasAppliedFirst) {
  const StyledText colour_first = plain("x").with_colour(Colour::bright_magenta).with_bold();
  const StyledText bold_first = plain("x").with_bold().with_colour(Colour::bright_magenta);
  EXPECT_EQ(render(colour_first, true), "\x1b[1;95mx\x1b[0m");
  EXPECT_EQ(render(bold_first, true), "\x1b[1;95mx\x1b[0m");
  EXPECT_EQ(render(plain("x").with_bold(), true), "\x1b[1mx\x1b[0m");
  EXPECT_EQ(render(plain("x").with_colour(Colour::green), true), "\x1b[32mx\x1b[0m");
  // The builders keep what was already set rather than resetting it.
  EXPECT_EQ(render(cyan("x").with_bold(), true), "\x1b[1;36mx\x1b[0m");
  // The second colour replaces the first, 32 giving way to 33, while the bold set earlier stays.
  EXPECT_EQ(render(bold_green("x").with_colour(Colour::yellow), true), "\x1b[1;33mx\x1b[0m");
}

TEST(StyledTextTest, StyleRestartsAfterEveryEmbeddedReset) {
  struct Case {
    const char* name;
    StyledText value;
    std::string expected;
  };
  // Text with n resets opens the style n + 1 times: two adjacent resets with no text around them
  // give three openings and three resets.
  const std::vector<Case> cases = {
      {"middle", cyan("a\x1b[0mb"), "\x1b[36ma\x1b[0m\x1b[36mb\x1b[0m"},
      {"two", bold_yellow("a\x1b[0mb\x1b[0mc"),
       "\x1b[1;33ma\x1b[0m\x1b[1;33mb\x1b[0m\x1b[1;33mc\x1b[0m"},
      {"adjacent", cyan("\x1b[0m\x1b[0m"), "\x1b[36m\x1b[0m\x1b[36m\x1b[0m\x1b[36m\x1b[0m"},
      {"at the end", bold_bright_magenta("a\x1b[0m"), "\x1b[1;95ma\x1b[0m\x1b[1;95m\x1b[0m"},
      {"at the start", cyan("\x1b[0ma"), "\x1b[36m\x1b[0m\x1b[36ma\x1b[0m"},
      // Only the exact four-byte reset counts.
      {"near misses", cyan("\x1b[00m \x1b[0 \x1b[1m [0m"),
       "\x1b[36m\x1b[00m \x1b[0 \x1b[1m [0m\x1b[0m"},
      {"cut reset at the end", cyan("a\x1b[0"), "\x1b[36ma\x1b[0\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.value, true), c.expected);
  }
}

TEST(StyledTextTest, LeadingLineBreakStaysInsideTheStyle) {
  EXPECT_EQ(render(bold_green("\nEnter keyword: "), true), "\x1b[1;32m\nEnter keyword: \x1b[0m");
  EXPECT_EQ(render(bold_blue("\nA\nB"), true), "\x1b[1;34m\nA\nB\x1b[0m");
}

TEST(StyledTextTest, TextIsUnchangedWhenColourIsOffOrThereIsNoStyle) {
  // The space after `\x8D` ends the hex escape, which would otherwise take the `a` as another
  // digit.
  const std::string text = "\n\xF0\x9F\x94\x8D a\x1b[0mb\n";
  EXPECT_EQ(render(bold_bright_magenta(text), false), text);
  EXPECT_EQ(render(cyan(text), false), text);
  EXPECT_EQ(render(plain(text), true), text);
  EXPECT_EQ(render(plain(text), false), text);
  EXPECT_EQ(render(plain(""), true), "");
  EXPECT_EQ(render(cyan(""), true), "\x1b[36m\x1b[0m");
}

TEST(StyledTextTest, RunDecisionFormsAgreeAndRenderIntoAppends) {
  const StyledText value = bold_yellow("a\x1b[0mb");
  // Built from the run's own colour decision, so the test holds whether that is on or off.
  const std::string expected = render(value, colour_enabled());
  EXPECT_EQ(render(value), expected);
  std::string out = "before|";
  render_into(value, out);
  render_into(cyan("c"), out);
  EXPECT_EQ(out, "before|" + expected + render(cyan("c"), colour_enabled()));
}

}  // namespace
}  // namespace tovren
