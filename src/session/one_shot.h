// What the one-shot form refuses to search.
#pragma once

#include "session/arguments.h"

namespace tovren {

/// Ends the program with a report and status 2 when the one-shot form
/// cannot search as `arguments` ask: the keyword is not valid UTF-8, or the
/// folder is not a folder that can be listed. The search itself is
/// `Session::run_one_shot`.
void refuse_unsearchable_operands(const Arguments& arguments);

}  // namespace tovren
