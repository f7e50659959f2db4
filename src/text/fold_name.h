// Name folding: the form in which names and keywords are compared.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// Folds `text`: canonical decomposition, marks removed, đ/Đ to d/D, only
/// alphanumerics and whitespace kept, full lower-casing with Final_Sigma, and
/// whitespace runs collapsed to one space with none at either end. Bytes that
/// are not valid UTF-8 count as U+FFFD, which folding drops.
std::string fold_name(std::string_view text);

/// The same as `fold_name`, writing into `out` in place of what it held, so
/// that a hot loop can reuse one buffer and allocate nothing once it has
/// grown.
void fold_name_into(std::string_view text, std::string& out);

/// Turns every final sigma ς of a folded text into σ. Lower-casing picks the
/// form by where a word ends, and folding drops the dot of an extension
/// first, so a name and a keyword compare alike only once both are merged.
/// Both letters take two bytes, so the text keeps its length.
void merge_sigma_forms(std::string& folded);

}  // namespace tovren
