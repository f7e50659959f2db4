#include "platform/console_mode.h"

namespace tovren {

// A terminal interprets the sequences itself; there is no mode to turn on.
bool prepare_output_for_escapes() {
  return true;
}

void restore_console_mode() {}

}  // namespace tovren
