// How the program ends on a failure of its own.
#pragma once

#include <string_view>

namespace tovren {

/// Ends the program with `status` and the one-line report "tovren: `report`"
/// on standard error. When several threads fail at once, one reports and the
/// others wait for the end that it brings.
[[noreturn]] void fail(std::string_view report, int status = 1);

}  // namespace tovren
