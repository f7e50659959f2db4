// Conversion between UTF-16, the system's own text on Windows, and UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace tovren {

/// Whether `unit` is the first of a surrogate pair.
constexpr bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

/// What becomes of a surrogate without its partner when UTF-16 turns into
/// UTF-8.
enum class LoneSurrogate {
  replace,       // U+FFFD
  keep_invalid,  // its own three bytes (WTF-8), which no UTF-8 check accepts
};

/// The surrogate that the three bytes at `text[pos]` encode (ED A0..BF
/// 80..BF), or 0 where they encode none: how a lone surrogate of a Windows
/// name is kept in bytes.
inline char16_t encoded_surrogate_at(std::string_view text, std::size_t pos) {
  if (text.size() - pos < 3 || static_cast<unsigned char>(text[pos]) != 0xED) return 0;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  if (b1 < 0xA0 || b1 > 0xBF || !is_utf8_continuation(text[pos + 2])) return 0;
  return static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

/// Appends the UTF-8 form of the UTF-16 code units `units` to `out`. Returns
/// false when the units held a lone surrogate, which `lone` decides the form
/// of: by default kept, so that a name the system gave can be given back to
/// it, and written out, exactly. `Unit` is any 16-bit code unit type
/// (wchar_t on Windows, char16_t).
template <typename Unit>
bool append_utf16_as_utf8(std::basic_string_view<Unit> units, std::string& out,
                          LoneSurrogate lone = LoneSurrogate::keep_invalid) {
  static_assert(sizeof(Unit) == 2);
  bool whole = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    if (is_high_surrogate(static_cast<char16_t>(unit)) && i + 1 < units.size()) {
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

/// Appends the UTF-16 form of `text` to `out`: UTF-8, in which the three
/// bytes of a lone surrogate (as `LoneSurrogate::keep_invalid` writes it)
/// stand for that surrogate; each other byte that does not belong to
/// well-formed UTF-8 becomes U+FFFD. Returns false when there was one.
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
    if (const char16_t surrogate = encoded_surrogate_at(text, pos)) {
      // A pair written as two such triples is no name's form: a pair
      // becomes one four-byte character, so two spellings would name one.
      const bool pair = surrogate < 0xDC00 && pos + 3 < text.size() &&
                        encoded_surrogate_at(text, pos + 3) >= 0xDC00;
      if (!pair) {
        out.push_back(static_cast<Unit>(surrogate));
        pos += 3;
        continue;
      }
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
