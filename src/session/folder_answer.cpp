#include "session/folder_answer.h"

namespace tovren {
namespace {

// The text inside one pair of `quote` around the whole of `answer`.
std::optional<std::string_view> inside(std::string_view answer, char quote) {
  if (answer.size() < 2 || answer.front() != quote || answer.back() != quote) return std::nullopt;
  return answer.substr(1, answer.size() - 2);
}

}  // namespace

std::optional<std::string> folder_from_answer(std::string_view answer,
                                              const std::function<bool(std::string_view)>& exists,
                                              bool names_hold_quotes) {
  if (!names_hold_quotes) {
    const std::string_view path = inside(answer, '"').value_or(answer);
    if (exists(path)) return std::string(path);
    return std::nullopt;
  }
  // An answer that names something is never changed.
  if (exists(answer)) return std::string(answer);
  for (const char quote : {'\'', '"'}) {
    if (const std::optional<std::string_view> path = inside(answer, quote); path && exists(*path)) {
      return std::string(*path);
    }
  }
  return std::nullopt;
}

}  // namespace tovren
