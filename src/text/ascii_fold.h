// What folding makes of each ASCII byte; private to text/.
#pragma once

#include <array>

namespace tovren {

/// What each ASCII byte folds to: the lower-cased letter, the digit, ' ' for
/// whitespace, or 0 for a byte that is dropped.
inline constexpr std::array<char, 128> kAsciiFold = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 128; ++c) {
    if (c >= 'a' && c <= 'z') table[c] = static_cast<char>(c);
    if (c >= 'A' && c <= 'Z') table[c] = static_cast<char>(c - 'A' + 'a');
    if (c >= '0' && c <= '9') table[c] = static_cast<char>(c);
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') table[c] = ' ';
  }
  return table;
}();

}  // namespace tovren
