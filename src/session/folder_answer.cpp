#include "session/folder_answer.h"

namespace tovren {
namespace {

// The text inside one pair of `quote` around the whole of `answer`.
std::optional<std::string_view> inside(std::string_view answer, char quote) {
  if (answer.size() < 2 || answer.front() != quote || answer.back() != quote) return std::nullopt;
  return answer.substr(1, answer.size() - 2);
}

// The characters that a backslash keeps from their meaning in double quotes.
bool escapable_in_double_quotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

std::optional<std::string> shell_word(std::string_view text) {
  std::string word;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '\\') {
      if (i == text.size()) return std::nullopt;
      word.push_back(text[i++]);
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i);
      if (close == std::string_view::npos || close == i) return std::nullopt;
      word.append(text.substr(i, close - i));
      i = close + 1;
    } else if (c == '"') {
      if (i < text.size() && text[i] == '"') return std::nullopt;
      for (;;) {
        if (i == text.size()) return std::nullopt;
        const char d = text[i++];
        if (d == '"') break;
        if (d == '\\' && i < text.size() && escapable_in_double_quotes(text[i])) {
          word.push_back(text[i++]);
        } else {
          word.push_back(d);
        }
      }
    } else {
      word.push_back(c);
    }
  }
  return word;
}

std::optional<std::string> folder_from_answer(
    std::string_view answer, const std::function<bool(std::string_view)>& exists,
    const std::function<bool(std::string_view)>& is_folder, bool names_hold_quotes) {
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
  if (answer.find_first_of("\\'\"") == std::string_view::npos) return std::nullopt;
  if (std::optional<std::string> word = shell_word(answer); word && is_folder(*word)) return word;
  return std::nullopt;
}

}  // namespace tovren
