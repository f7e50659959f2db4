/*
 * Sorts the program's arguments into options and operands, settles on one command, and answers the
 * commands that need no search. The command is picked only after the whole list is read, so
 * options may come before, between or after the operands. A caller passes the parsed result to
 * run_informational for help, version or a wrong command line; the first two print and return 0,
 * while the last ends the program with status 2.
 */
#include "session/arguments.h"

#include <vector>

#include "console/output.h"
#include "console/path_display.h"
#include "platform/failure.h"

#ifndef TOVREN_VERSION
#error "TOVREN_VERSION names the version that --version prints"
#endif

namespace tovren {
namespace {

// Printed under the problem when the command line is wrong; a test holds it below 80 columns.
constexpr std::string_view kUsage = "usage: tovren [--help | --version | [-0] [--] FOLDER KEYWORD]";

// A test holds each line of this text below 80 columns, counted in characters, so the two-byte đ
// takes one column.
constexpr std::string_view kHelp =
    R"(Usage: tovren
         asks for a folder and a keyword, searches, and asks again
       tovren [-0] [--] FOLDER KEYWORD
         searches FOLDER once and prints only the matching paths
       tovren --help | --version | /?

Finds the files and folders below FOLDER whose name, folded, contains the
folded KEYWORD: accents and other marks removed (Vietnamese đ too),
punctuation and symbols dropped, letters lower-cased, runs of white space
made one space.

Options:
  -0, --print0  end each path with a NUL instead of a line break (xargs -0)
  --            end the options, so that FOLDER or KEYWORD may begin with '-'
  --help        show this help and exit
  --version     show the version and exit

Keyboard commands while an interactive search runs (type one, then Enter):
  p  pause      r  resume      s  stop
Ctrl+D at a prompt (Ctrl+Z, Enter on Windows) ends the program.

Colour: CLICOLOR_FORCE set to anything but 0 turns it on; otherwise NO_COLOR
set to anything, or CLICOLOR=0, turns it off; otherwise matching paths are
cyan exactly when standard output is a terminal.

A session remembers what it listed, in memory, until the program ends; a
folder is read again when its stamps show a change or are too recent to
tell. TOVREN_CACHE_MIB sets the memory this may take, in MiB (default 64);
0 turns it off.

Exit status: 0 something matched (interactively: input ended), 1 nothing
matched or an error such as a failed write, 2 the arguments are wrong, or
FOLDER is not a folder that can be read, or KEYWORD is not valid UTF-8.
)";

}  // namespace

Arguments parse_arguments(std::span<const std::string> arguments) {
  Arguments result;
  // Pointers into the caller's span: nothing is copied until the command is known to be one_shot,
  // and they are not kept after the return.
  std::vector<const std::string*> operands;
  bool options_ended = false;
  bool help = false;
  bool version = false;
  // A Windows habit; alone, "/?" could be no search anywhere, since a
  // search needs a KEYWORD after its FOLDER.
  if (arguments.size() == 1 && arguments[0] == "/?") {
    result.command = Command::help;
    return result;
  }
  // An empty argument falls under the size test and so counts as an operand. Traced: "-0 -- --help
  // -0" sets print0, ends the options, and leaves "--help" as the folder and "-0" as the keyword.
  for (const std::string& argument : arguments) {
    // A lone "-" is an operand, as it is for most commands.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(&argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "-0" || argument == "--print0") {
      result.print0 = true;
    } else if (result.problem.empty()) {
      // Only the first unknown option is reported, since later ones find the problem already set.
      result.problem = "unknown option '" + shown_in_report(argument) + "'";
    }
  }
  // The order of these branches is the precedence: "--version --bogus" is wrong, and "--help
  // extra" is wrong too, because operands are checked before help is granted.
  if (!result.problem.empty()) {
    result.command = Command::wrong;
  } else if ((help || version) && !operands.empty()) {
    result.command = Command::wrong;
    result.problem =
        help ? "--help takes no FOLDER or KEYWORD" : "--version takes no FOLDER or KEYWORD";
  } else if (help) {
    result.command = Command::help;
  } else if (version) {
    result.command = Command::version;
  } else if (operands.size() == 2) {
    result.command = Command::one_shot;
    result.folder = *operands[0];
    result.keyword = *operands[1];
  } else if (operands.empty() && !result.print0 && !options_ended) {
    result.command = Command::interactive;
  } else {
    // "--" ends options only before operands: alone it asks for the search
    // form as much as "-0" does.
    result.command = Command::wrong;
    // Two operands were taken above, so a list that is neither empty nor of one holds at least
    // three. With no operands, "-0 --" gets the message about -0.
    result.problem = operands.size() == 1 ? "a KEYWORD must follow the FOLDER"
                     : !operands.empty()  ? "too many arguments"
                     : result.print0      ? "-0 needs a FOLDER and a KEYWORD"
                                          : "-- needs a FOLDER and a KEYWORD";
  }
  return result;
}

std::string_view usage_line() {
  return kUsage;
}

std::string help_text() {
  return std::string(kHelp);
}

std::string version_text() {
  // The literals are joined at compile time, so TOVREN_VERSION must be defined as a quoted string.
  return "tovren " TOVREN_VERSION "\n";
}

// Meant for help, version and wrong only: the default branch treats whatever else it gets as a
// wrong command line and reports its problem text.
int run_informational(const Arguments& arguments) {
  switch (arguments.command) {
    case Command::help:
      write_message(help_text());
      return 0;
    case Command::version:
      write_message(version_text());
      return 0;
    default:
      // The usage on a line of its own keeps both within 80 columns.
      fail(arguments.problem + "\n" + std::string(kUsage), 2);
  }
}

}  // namespace tovren
