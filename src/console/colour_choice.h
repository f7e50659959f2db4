// Whether the run writes colour escape sequences.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovren {

/// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The colour rule: CLICOLOR_FORCE (not "0") enables; else NO_COLOR (any
/// value) disables; else CLICOLOR "0" disables; else colour exactly when
/// standard output is a terminal. A value that is not valid UTF-8 counts as
/// unset.
bool decide_colour(const EnvLookup& env, bool stdout_is_terminal);

/// The run's decision, made once from the real environment and standard
/// output the first time it is asked for; safe to call from any thread. A
/// console is made ready for colour then, or gets none if it cannot be.
bool colour_enabled();

}  // namespace tovren
