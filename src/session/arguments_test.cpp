/*
 * Checks the command line parser against a table of argument lists, then the wording of its
 * problems and the width of its texts. The table covers each command form, the placing of options
 * and the precedence between them. The width test feeds the help, the usage and one problem
 * through a helper that counts characters, so that the texts fit a narrow console.
 */
#include "session/arguments.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "text/utf8.h"

namespace tovren {
namespace {

TEST(ParseArguments, FormsOptionsAndProblems) {
  struct Case {
    std::vector<std::string> arguments;
    Command command;
    std::string folder, keyword;
    bool print0;
  };
  // Each row gives the arguments and then the expected command, folder, keyword and print0. Rows
  // for wrong leave folder and keyword empty, because the parser fills those only for one_shot;
  // print0 is still set there, as the row for "-0" alone shows.
  const Case cases[] = {
      {{}, Command::interactive, "", "", false},
      {{"/data", "bao cao"}, Command::one_shot, "/data", "bao cao", false},
      {{"-0", "/data", "x"}, Command::one_shot, "/data", "x", true},
      {{"/data", "x", "--print0"}, Command::one_shot, "/data", "x", true},
      {{"--", "-dir", "-kw"}, Command::one_shot, "-dir", "-kw", false},
      {{"-0", "--", "--help", "-0"}, Command::one_shot, "--help", "-0", true},
      {{"-", "x"}, Command::one_shot, "-", "x", false},
      // A second "--" is an operand like any other.
      {{"--", "a", "--"}, Command::one_shot, "a", "--", false},
      {{"--", "--", "--"}, Command::one_shot, "--", "--", false},
      {{"--", "a", "--", "b"}, Command::wrong, "", "", false},
      {{"--help"}, Command::help, "", "", false},
      {{"/?"}, Command::help, "", "", false},
      {{"-0", "--help"}, Command::help, "", "", true},
      {{"/data", "x", "--help"}, Command::wrong, "", "", false},
      {{"--help", "extra"}, Command::wrong, "", "", false},
      {{"--version", "--help"}, Command::help, "", "", false},
      {{"--version"}, Command::version, "", "", false},
      {{"a", "b", "--version"}, Command::wrong, "", "", false},
      {{"--version", "a", "b", "c"}, Command::wrong, "", "", false},
      {{"--version", "--bogus"}, Command::wrong, "", "", false},
      // "/?" is the help only alone: with a KEYWORD it is a folder.
      {{"/?", "x"}, Command::one_shot, "/?", "x", false},
      {{"--", "/?"}, Command::wrong, "", "", false},
      {{"/?", "--help"}, Command::wrong, "", "", false},
      {{"-x"}, Command::wrong, "", "", false},
      {{"--help=1"}, Command::wrong, "", "", false},
      {{"/data"}, Command::wrong, "", "", false},
      {{"a", "b", "c"}, Command::wrong, "", "", false},
      {{"-0"}, Command::wrong, "", "", true},
      {{"--"}, Command::wrong, "", "", false},
  };
  for (const Case& c : cases) {
    const Arguments got = parse_arguments(c.arguments);
    // Names the row in a failure message, since all rows share the same expectations.
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(got.command, c.command) << shown;
    EXPECT_EQ(got.folder, c.folder) << shown;
    EXPECT_EQ(got.keyword, c.keyword) << shown;
    EXPECT_EQ(got.print0, c.print0) << shown;
    // A problem must be present exactly when the command is wrong, so no wrong row can pass
    // without a message and no other row can carry one.
    EXPECT_EQ(got.problem.empty(), c.command != Command::wrong) << shown;
  }
}

TEST(ParseArguments, NamesTheUnknownOption) {
  const std::vector<std::string> arguments{"/data", "--frob", "x"};
  EXPECT_EQ(parse_arguments(arguments).problem, "unknown option '--frob'");
  // A line break and an escape sequence inside an option must show as \x0A and \x1B, so that a
  // report neither splits nor drives the terminal.
  const std::vector<std::string> broken{"-\n\x1b[2J"};
  EXPECT_EQ(parse_arguments(broken).problem, "unknown option '-\\x0A\\x1B[2J'");
}

// Counts characters, not bytes: every character of these texts is one
// column wide.
std::size_t columns(std::string_view line) {
  std::size_t count = 0;
  // Steps by the decoded length, so a character of several bytes adds one; the loop ends only if
  // that length is at least 1.
  for (std::size_t pos = 0; pos < line.size(); pos += decode_utf8(line, pos).length) ++count;
  return count;
}

TEST(HelpAndUsage, EveryLineFitsAnEightyColumnConsole) {
  std::istringstream help(help_text());
  std::size_t lines = 0;
  for (std::string line; std::getline(help, line); ++lines) {
    EXPECT_LT(columns(line), 80u) << line;
  }
  // Without this, an empty help text would pass, as the loop above would check nothing.
  EXPECT_GT(lines, 10u);
  // A wrong command line's report: the usage, and the problem after the
  // program's name.
  EXPECT_LT(columns(usage_line()), 80u) << usage_line();
  // An operand beside --help gives one of the parser's fixed messages; the prefix added below
  // takes up columns too.
  const std::vector<std::string> wrong{"--help", "extra"};
  EXPECT_LT(columns("tovren: " + parse_arguments(wrong).problem), 80u);
}

}  // namespace
}  // namespace tovren
