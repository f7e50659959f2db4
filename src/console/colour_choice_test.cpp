/*
 * Tests the colour rule and the run-wide decision separately. The rule is a function of a lookup
 * and a flag, so a table of cases drives it with a map in place of the real environment. The
 * run-wide decision is kept for the life of the process, so each of its tests sets up the
 * environment in a child process and reports back through the exit code.
 */
#include "console/colour_choice.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "console/styled_text.h"

namespace tovren {
namespace {

using Setting = std::optional<std::string>;
// Unset is distinct from an empty string: an empty CLICOLOR_FORCE or NO_COLOR still counts as set.
const Setting kUnset = std::nullopt;
// The byte FF occurs nowhere in valid UTF-8.
const std::string kInvalid = "\xff";
// A zero followed by a stray continuation byte. It catches code that looks only at the first
// character, and code that compares with "0" but forgets the validity check: as CLICOLOR_FORCE it
// differs from "0" and would then force colour.
const std::string kInvalidZero = "0\x80";

struct Case {
  const char* name;
  Setting force;
  Setting no_color;
  Setting clicolor;
  // Handed straight to decide_colour, so the table does not depend on where the test's own output
  // goes.
  bool terminal;
  bool expected;
};

// A case shows that a variable decided by expecting the opposite of the terminal flag. For
// "no_color with force 0", the "0" does not enable, the empty NO_COLOR then disables, and the
// result is false although the flag is true.
TEST(DecideColourTest, FollowsTheEnvironmentRules) {
  const std::vector<Case> cases = {
      {"nothing set, terminal", kUnset, kUnset, kUnset, true, true},
      {"nothing set, redirected", kUnset, kUnset, kUnset, false, false},

      {"force 1 beats redirection", "1", kUnset, kUnset, false, true},
      {"force empty counts as set", "", kUnset, kUnset, false, true},
      {"force 00 is not 0", "00", kUnset, kUnset, false, true},
      {"force non-ASCII", "\xC3\xA9", kUnset, kUnset, false, true},
      {"force 0 is unset, redirected", "0", kUnset, kUnset, false, false},
      {"force 0 is unset, terminal", "0", kUnset, kUnset, true, true},
      {"force invalid is unset", kInvalid, kUnset, kUnset, false, false},
      {"force invalid 0-prefixed is unset", kInvalidZero, kUnset, kUnset, false, false},
      {"force 1 beats no_color", "1", "1", kUnset, false, true},
      {"force 1 beats clicolor 0", "1", kUnset, "0", false, true},
      {"force 1 beats both", "1", "", "0", true, true},

      {"no_color empty", kUnset, "", kUnset, true, false},
      {"no_color 0", kUnset, "0", kUnset, true, false},
      {"no_color 1", kUnset, "1", kUnset, true, false},
      {"no_color non-ASCII", kUnset, "\xC3\xA9", kUnset, true, false},
      {"no_color invalid is unset", kUnset, kInvalid, kUnset, true, true},
      {"no_color with force 0", "0", "", kUnset, true, false},
      {"no_color with force invalid", kInvalid, "1", kUnset, true, false},
      {"no_color beats clicolor 1", kUnset, "1", "1", true, false},

      {"clicolor 0, terminal", kUnset, kUnset, "0", true, false},
      {"clicolor 0 with force 0", "0", kUnset, "0", true, false},
      {"clicolor 0 with no_color invalid", kUnset, kInvalid, "0", true, false},
      {"clicolor 1 does not force", kUnset, kUnset, "1", false, false},
      {"clicolor 1, terminal", kUnset, kUnset, "1", true, true},
      {"clicolor empty, terminal", kUnset, kUnset, "", true, true},
      {"clicolor 00 is not 0", kUnset, kUnset, "00", true, true},
      {"clicolor invalid is unset", kUnset, kUnset, kInvalidZero, true, true},
      {"all invalid, redirected", kInvalid, kInvalid, kInvalid, false, false},
      {"all invalid, terminal", kInvalid, kInvalid, kInvalid, true, true},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure, which would otherwise point at the same line for the
    // whole table.
    SCOPED_TRACE(c.name);
    // The transparent comparison lets find take a string_view without building a string. Only
    // variables that the case sets are entered; the rest are reported as unset.
    std::map<std::string, std::string, std::less<>> vars;
    if (c.force) vars["CLICOLOR_FORCE"] = *c.force;
    if (c.no_color) vars["NO_COLOR"] = *c.no_color;
    if (c.clicolor) vars["CLICOLOR"] = *c.clicolor;
    const EnvLookup env = [&](std::string_view name) -> Setting {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(decide_colour(env, c.terminal), c.expected);
  }
}

// Each case runs in a freshly started copy of the test binary, so the
// run-wide decision is made there for the first time, from the environment
// and standard output that the case sets up.
class ColourEnabledTest : public ::testing::Test {
 protected:
  // This style starts the binary again for the child. The plain fork of the "fast" style would
  // hand down a decision already made in the parent, and the environment set in the test would
  // have no effect.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

#ifdef _WIN32
  // The C runtime's setenv would not make an empty value.
  static void setenv(const char* name, const char* value, int) {
    // Takes the same three arguments as the POSIX function so the test bodies fit both platforms.
    // The overwrite flag is ignored because this call replaces an existing value anyway.
    SetEnvironmentVariableA(name, value);
  }
  static void unsetenv(const char* name) {
    // A null value deletes the variable, whereas an empty string would leave it set.
    SetEnvironmentVariableA(name, nullptr);
  }

  static void redirect_stdout_to_null() {
    const HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    // Code 2 marks a failed setup, apart from the 1 of a wrong result; either one fails the test.
    if (null == INVALID_HANDLE_VALUE || !SetStdHandle(STD_OUTPUT_HANDLE, null)) std::_Exit(2);
  }
#else
  static void redirect_stdout_to_null() {
    // Descriptor 1 itself is replaced, and the null device is not a terminal, so the terminal
    // check answers no.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::_Exit(2);
  }
#endif
};

// The first render makes the decision. The environment is then turned round: CLICOLOR_FORCE "0"
// with an empty NO_COLOR would give no colour if it were read again, so coloured output afterwards
// shows that the first answer was kept. std::_Exit ends the child at once with the result as its
// code.
TEST_F(ColourEnabledTest, ForceEnablesOnRedirectedOutputAndStaysDecided) {
  EXPECT_EXIT(
      {
        setenv("CLICOLOR_FORCE", "1", 1);
        unsetenv("NO_COLOR");
        redirect_stdout_to_null();
        const bool first = render(cyan("p")) == "\x1b[36mp\x1b[0m";
        setenv("CLICOLOR_FORCE", "0", 1);
        setenv("NO_COLOR", "", 1);
        const bool later = colour_enabled() && render(cyan("p")) == "\x1b[36mp\x1b[0m";
        std::_Exit(first && later ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// CLICOLOR_FORCE has to be cleared because it would win over NO_COLOR. Standard output is left as
// inherited: NO_COLOR is consulted before the terminal check, so the answer is the same for either
// kind.
TEST_F(ColourEnabledTest, EmptyNoColorDisables) {
  EXPECT_EXIT(
      {
        unsetenv("CLICOLOR_FORCE");
        setenv("NO_COLOR", "", 1);
        unsetenv("CLICOLOR");
        std::string out;
        render_into(bold_green("\nhi"), out);
        std::_Exit(out == "\nhi" && !colour_enabled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With the other two variables cleared, a "0" neither forces nor forbids colour, so the decision
// falls through to the terminal check, and the text comes back without escape sequences.
TEST_F(ColourEnabledTest, ForceZeroFallsBackToTheRedirectedOutput) {
  EXPECT_EXIT(
      {
        setenv("CLICOLOR_FORCE", "0", 1);
        unsetenv("NO_COLOR");
        unsetenv("CLICOLOR");
        redirect_stdout_to_null();
        std::_Exit(render(bold_blue("b")) == "b" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovren
