// Terminal detection, kept apart so another platform can replace it.
#pragma once

namespace tovren {

/// True when standard output is an interactive terminal.
bool stdout_is_terminal();

}  // namespace tovren
