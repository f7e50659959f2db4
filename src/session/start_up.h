// What the program does once, before the first search of either form.
#pragma once

#include <cstddef>

#include "session/arguments.h"

namespace tovren {

/// The start-up of the form `arguments.command` names, interactive or
/// one-shot, in this order: the process fitted to its limits before any
/// other thread exists, the cache budget read, the one-shot form's
/// operands checked, output configured, then the banner and the credit
/// line (interactive), the worker pool, and its thread-count line
/// (interactive). A failure ends the program with a report. Returns the
/// cache budget for the `Session`.
std::size_t start_up(const Arguments& arguments);

}  // namespace tovren
