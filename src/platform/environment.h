// The process's environment variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovren {

/// The value of the environment variable `name` as UTF-8 bytes; nullopt when
/// it is unset.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tovren
