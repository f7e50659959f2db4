// The list of names that Tab shows when it cannot complete one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovren {

/// The lines that show `names`, in their order down each column, in columns
/// of whole names two spaces apart that fit in `columns`: a name wider than
/// that has a line of its own. Each name is escaped as a path is shown on a
/// terminal, so that no name can drive it; `shown_width` tells how many
/// columns the terminal gives the escaped name. Every line ends with a line
/// break.
std::string candidate_list(const std::vector<std::string>& names, std::size_t columns,
                           const std::function<std::size_t(std::string_view)>& shown_width);

}  // namespace tovren
