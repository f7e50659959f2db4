// The folder and keyword prompts.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// What a report about the keyword begins with, in either form: the
/// keyword prompt's own name for it.
inline constexpr std::string_view kKeywordReportContext = "Error keyword input";

/// Asks for a folder until the trimmed answer names an existing path and
/// returns that path, the quotes of a pasted one taken off (see
/// `folder_from_answer`). End of input ends the program with success.
std::string read_folder_path();

/// Asks for a keyword once and returns the trimmed answer, possibly empty.
/// End of input ends the program with success.
std::string read_keyword();

}  // namespace tovren
