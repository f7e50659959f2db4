// Conversion between UTF-16, the system's own text on Windows, and UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace tovren {

/// What becomes of a surrogate without its partner when UTF-16 turns into
/// UTF-8.
enum class LoneSurrogate {
  replace,       // U+FFFD, for names that are shown
  keep_invalid,  // its own three bytes, which no UTF-8 check accepts
};

/// Appends the UTF-8 form of the UTF-16 code units `units` to `out`. Returns
/// false when the units held a lone surrogate, which `lone` decides the form
/// of. `Unit` is any 16-bit code unit type (wchar_t on Windows, char16_t).
template <typename Unit>
bool append_utf16_as_utf8(std::basic_string_view<Unit> units, std::string& out,
                          LoneSurrogate lone = LoneSurrogate::replace) {
  static_assert(sizeof(Unit) == 2);
  bool whole = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_utf8(out, unit);
      continue;
    }
    whole = false;
    if (lone == LoneSurrogate::replace) {
      append_utf8(out, kReplacementCharacter);
    } else {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return whole;
}

/// Appends the UTF-16 form of `text` to `out`, each byte that does not
/// belong to well-formed UTF-8 as U+FFFD. Returns false when there was one.
template <typename Unit>
bool append_utf8_as_utf16(std::string_view text, std::basic_string<Unit>& out) {
  static_assert(sizeof(Unit) == 2);
  bool whole = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<Unit>(byte));
      ++pos;
      continue;
    }
    const Utf8Step step = decode_utf8(text, pos);
    whole = whole && step.valid;
    pos += step.length;
    if (step.code_point < 0x10000) {
      out.push_back(static_cast<Unit>(step.code_point));
    } else {
      const char32_t v = step.code_point - 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (v >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (v & 0x3FF)));
    }
  }
  return whole;
}

}  // namespace tovren
