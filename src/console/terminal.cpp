/*
 * Asks the system about standard output; an `isatty` error reads as false.
 */
#include "console/terminal.h"

#include <unistd.h>

namespace tovren {

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace tovren
