// The arguments the program was started with.
#pragma once

#include <string>
#include <vector>

namespace tovren {

/// The arguments after the program's name, as `main` received them: bytes
/// as given on POSIX systems, UTF-8 made from the wide command line on
/// Windows, whose narrow arguments are in the ANSI code page.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace tovren
