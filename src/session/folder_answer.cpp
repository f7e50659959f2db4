#include "session/folder_answer.h"

#include <cstdint>

#include "text/utf8.h"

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

// The value of the hexadecimal or octal digit `c`, or -1.
int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Up to `most` digits of `base` from `i` on, as a number; `read` says how
// many there were.
std::uint32_t digits(std::string_view text, std::size_t& i, int base, int most, int& read) {
  std::uint32_t value = 0;
  for (read = 0; read < most && i < text.size(); ++read, ++i) {
    const int d = digit_value(text[i], base);
    if (d < 0) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
  }
  return value;
}

// Appends what bash makes of the $'...' quoting whose text begins at `i`,
// and moves `i` past its closing quote; false when the quote is left open,
// for an empty pair, and where the word would hold a NUL (which bash cuts
// it at) or no character (a surrogate, past U+10FFFF).
bool append_ansi_c_quoted(std::string_view text, std::size_t& i, std::string& word) {
  const std::size_t start = i;
  for (;;) {
    if (i == text.size()) return false;
    const char c = text[i++];
    if (c == '\'') return i - 1 > start;
    if (c != '\\') {
      word.push_back(c);
      continue;
    }
    if (i == text.size()) return false;
    const char e = text[i++];
    std::uint32_t byte = 0;
    int read = 0;
    switch (e) {
      case 'a':
        byte = '\a';
        break;
      case 'b':
        byte = '\b';
        break;
      case 'e':
      case 'E':
        byte = 0x1B;
        break;
      case 'f':
        byte = '\f';
        break;
      case 'n':
        byte = '\n';
        break;
      case 'r':
        byte = '\r';
        break;
      case 't':
        byte = '\t';
        break;
      case 'v':
        byte = '\v';
        break;
      case '\\':
      case '\'':
      case '"':
      case '?':
        byte = static_cast<unsigned char>(e);
        break;
      case 'c':
        if (i == text.size()) return false;
        byte = text[i] == '?' ? 0x7F : static_cast<unsigned char>(text[i]) & 0x1F;
        ++i;
        break;
      case 'x':
        byte = digits(text, i, 16, 2, read);
        if (read == 0) {
          word += "\\x";
          continue;
        }
        break;
      case 'u':
      case 'U': {
        const std::uint32_t cp = digits(text, i, 16, e == 'u' ? 4 : 8, read);
        if (read == 0) {
          word.push_back('\\');
          word.push_back(e);
          continue;
        }
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        append_utf8(word, static_cast<char32_t>(cp));
        continue;
      }
      default:
        if (digit_value(e, 8) >= 0) {
          --i;
          byte = digits(text, i, 8, 3, read) & 0xFF;
          break;
        }
        // An escape bash does not know keeps its backslash.
        word.push_back('\\');
        word.push_back(e);
        continue;
    }
    if (byte == 0) return false;
    word.push_back(static_cast<char>(byte));
  }
}

// The local path that a file URI names, its %XX escapes decoded, as file
// managers hand over a dragged folder: "file:///a%20b" or
// "file://localhost/a%20b". Nullopt for another host, a broken escape, or
// an escaped NUL, which no path holds.
std::optional<std::string> path_of_file_uri(std::string_view text) {
  constexpr std::string_view kScheme = "file://";
  if (!text.starts_with(kScheme)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  if (text.starts_with("localhost/")) text.remove_prefix(9);
  if (!text.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path.push_back(text[i]);
      continue;
    }
    const int high = i + 2 < text.size() ? digit_value(text[i + 1], 16) : -1;
    const int low = high >= 0 ? digit_value(text[i + 2], 16) : -1;
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return path;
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
    } else if (c == '$' && i < text.size() && text[i] == '\'') {
      if (!append_ansi_c_quoted(text, ++i, word)) return std::nullopt;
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
  if (std::optional<std::string> path = path_of_file_uri(answer); path && is_folder(*path)) {
    return path;
  }
  if (answer.find_first_of("\\'\"") == std::string_view::npos) return std::nullopt;
  if (std::optional<std::string> word = shell_word(answer); word && is_folder(*word)) return word;
  return std::nullopt;
}

}  // namespace tovren
