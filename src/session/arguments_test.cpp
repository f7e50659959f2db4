#include "session/arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovren {
namespace {

TEST(ParseArguments, FormsOptionsAndProblems) {
  struct Case {
    std::vector<std::string> arguments;
    Command command;
    std::string folder, keyword;
    bool print0;
  };
  const Case cases[] = {
      {{}, Command::interactive, "", "", false},
      {{"--"}, Command::interactive, "", "", false},
      {{"/data", "bao cao"}, Command::one_shot, "/data", "bao cao", false},
      {{"-0", "/data", "x"}, Command::one_shot, "/data", "x", true},
      {{"/data", "x", "--print0"}, Command::one_shot, "/data", "x", true},
      {{"--", "-dir", "-kw"}, Command::one_shot, "-dir", "-kw", false},
      {{"-0", "--", "--help", "-0"}, Command::one_shot, "--help", "-0", true},
      {{"-", "x"}, Command::one_shot, "-", "x", false},
      {{"--help"}, Command::help, "", "", false},
      {{"/data", "x", "--help"}, Command::help, "", "", false},
      {{"--version", "--help"}, Command::help, "", "", false},
      {{"--version"}, Command::version, "", "", false},
      {{"--version", "--bogus"}, Command::wrong, "", "", false},
      {{"-x"}, Command::wrong, "", "", false},
      {{"--help=1"}, Command::wrong, "", "", false},
      {{"/data"}, Command::wrong, "", "", false},
      {{"a", "b", "c"}, Command::wrong, "", "", false},
      {{"-0"}, Command::wrong, "", "", true},
  };
  for (const Case& c : cases) {
    const Arguments got = parse_arguments(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(got.command, c.command) << shown;
    EXPECT_EQ(got.folder, c.folder) << shown;
    EXPECT_EQ(got.keyword, c.keyword) << shown;
    EXPECT_EQ(got.print0, c.print0) << shown;
    EXPECT_EQ(got.problem.empty(), c.command != Command::wrong) << shown;
  }
}

TEST(ParseArguments, NamesTheUnknownOption) {
  const std::vector<std::string> arguments{"/data", "--frob", "x"};
  EXPECT_EQ(parse_arguments(arguments).problem, "unknown option '--frob'");
  const std::vector<std::string> broken{"-\n\x1b[2J"};
  EXPECT_EQ(parse_arguments(broken).problem, "unknown option '-\\x0A\\x1B[2J'");
}

}  // namespace
}  // namespace tovren
