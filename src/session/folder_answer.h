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
/// often pasted or dragged in quotes: where names cannot hold quotes, one
/// pair of double quotes around the whole answer is taken off. Where they
/// can, an answer that names something is taken as it is; otherwise one pair
/// of matching quotes ('...' or "...") around it is taken off when the path
/// inside exists; then a file URI (file:///a%20b, file://localhost/a) is
/// decoded, and the quoting of a shell word ('q'\''uote', only\ space,
/// $'tab\there') undone, each only when that gives a folder.
std::optional<std::string> folder_from_answer(
    std::string_view answer, const std::function<bool(std::string_view)>& exists,
    const std::function<bool(std::string_view)>& is_folder, bool names_hold_quotes);

/// The word that a POSIX shell makes of `text` with its quotes and
/// backslashes, and bash of its $'...' quoting, nothing expanded; nullopt
/// when a quote is left open or a backslash ends it, where a NUL or no
/// character would be made, and for an empty pair of quotes, which no
/// terminal writes into a dragged path: ''/a'' is refused as a pasted path
/// is.
std::optional<std::string> shell_word(std::string_view text);

}  // namespace tovren
