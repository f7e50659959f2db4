// The folder that an answer to the folder prompt names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovren {

/// Whether a file name can hold a double quote: Windows allows none, so a
/// path in double quotes is always a quoted path there.
#ifdef _WIN32
inline constexpr bool kNamesHoldQuotes = false;
#else
inline constexpr bool kNamesHoldQuotes = true;
#endif

/// The existing path that the trimmed `answer` names, or nullopt. A path is
/// often pasted in quotes: where names cannot hold quotes, one pair of
/// double quotes around the whole answer is taken off; where they can, one
/// pair of matching quotes ('...' or "...") is taken off only when the answer
/// as typed names nothing and the path inside does.
std::optional<std::string> folder_from_answer(std::string_view answer,
                                              const std::function<bool(std::string_view)>& exists,
                                              bool names_hold_quotes);

}  // namespace tovren
