// Paths as the platform layer takes them, UTF-8 text, for the unit tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovren {

/// `path` as UTF-8 text.
inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

/// The path that the UTF-8 text `text` names.
inline std::filesystem::path from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace tovren
