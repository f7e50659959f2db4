// The folder that an answer to the folder prompt names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovren {

/// The existing path that the trimmed `answer` names, or nullopt. A path is
/// often pasted in quotes: where names cannot hold quotes, one pair of
/// double quotes around the whole answer is taken off; where they can, one
/// pair of matching quotes ('...' or "...") is taken off only when the answer
/// as typed names nothing and the path inside does.
std::optional<std::string> folder_from_answer(std::string_view answer,
                                              const std::function<bool(std::string_view)>& exists,
                                              bool names_hold_quotes);

}  // namespace tovren
