// What the command line asks for.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovren {

/// The forms the program can be started in.
enum class Command {
  interactive,  // no arguments: the endless prompt-search-summary loop
  one_shot,     // FOLDER KEYWORD: one search, the matching paths alone
  help,
  version,
  wrong,  // an unknown option or a wrong number of arguments
};

/// The command line, read.
struct Arguments {
  Command command = Command::interactive;
  std::string folder;   // one_shot only
  std::string keyword;  // one_shot only
  bool print0 = false;  // one_shot: each path ends with NUL, not a line break
  std::string problem;  // wrong only: what was wrong, for the report
};

/// Reads the arguments after the program's name. Options may stand anywhere
/// before "--", after which every argument is an operand. An unknown option
/// wins over --help, and --help over --version.
Arguments parse_arguments(std::span<const std::string> arguments);

/// The one line of usage that follows a problem on standard error.
std::string_view usage_line();

/// What --help prints.
std::string help_text();

/// What --version prints: "tovren VERSION" and a line break.
std::string version_text();

/// Prints the help, the version or the report of a wrong command line and
/// returns the exit status: 0, or 2 for a wrong command line.
int run_informational(const Arguments& arguments);

}  // namespace tovren
