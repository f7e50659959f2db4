// UTF-8 decoding shared by folding, trimming and path display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovren {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

/// True for a byte that continues a character, 10xxxxxx, rather than
/// starting one.
constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// The length of the longest start that `a` and `b` share, not cutting a
/// character in two.
inline std::size_t shared_utf8_start(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  const std::size_t limit = a.size() < b.size() ? a.size() : b.size();
  while (n < limit && a[n] == b[n]) ++n;
  if (n < limit) {
    while (n > 0 && is_utf8_continuation(a[n])) --n;
  }
  return n;
}

/// One decoded code point and the number of bytes it took. An invalid or
/// truncated sequence decodes to U+FFFD and consumes exactly one byte, so a
/// scan always advances and resynchronises at the next lead byte.
struct Utf8Step {
  char32_t code_point;
  std::uint8_t length;
  bool valid;
};

/// Decodes the code point that starts at `text[pos]`; `pos` must be in range.
/// Rejects overlong forms, surrogates and values above U+10FFFF.
inline Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  const std::size_t left = text.size() - pos;
  const auto cont = [&](std::size_t i) { return i < left && is_utf8_continuation(text[pos + i]); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1))
      return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(pos + 1) & 0x3F)), 2, true};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      const char32_t cp =
          ((b0 & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3, true};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      const char32_t cp = ((b0 & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) |
                          ((byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4, true};
    }
  }
  return {kReplacementCharacter, 1, false};
}

/// The number of bytes at the start of `text` for which `byte_ok` holds,
/// taken eight at a time while `word_ok` holds for all eight (a word that
/// fails is looked at byte by byte): long paths are mostly ASCII.
template <typename WordOk, typename ByteOk>
std::size_t leading_run_length(std::string_view text, WordOk word_ok, ByteOk byte_ok) {
  std::size_t pos = 0;
  while (pos + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    if (!word_ok(word)) break;
    pos += 8;
  }
  while (pos < text.size() && byte_ok(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;

/// The number of bytes at the start of `text` below 0x80.
inline std::size_t ascii_run_length(std::string_view text) {
  // Every path printed is checked whole, its folder's part again for each
  // entry: 32 bytes a step, one test for four words, where the paths of a
  // deep tree run to thousands of bytes.
  std::size_t pos = 0;
  while (pos + 32 <= text.size()) {
    std::uint64_t words[4];
    std::memcpy(words, text.data() + pos, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
    pos += 32;
  }
  return pos + leading_run_length(
                   text.substr(pos), [](std::uint64_t word) { return (word & kHighBits) == 0; },
                   [](unsigned char b) { return b < 0x80; });
}

/// The number of bytes at the start of `text` that are printable ASCII: what
/// a terminal shows as it is. A tab is not: where it lands depends on the
/// terminal's tab stops.
inline std::size_t printable_ascii_run_length(std::string_view text) {
  return leading_run_length(
      text,
      [](std::uint64_t word) {
        // No byte of 0x80 or more, below 0x20, or DEL.
        const std::uint64_t below_space = (word - kEveryByte * 0x20) & ~word;
        const std::uint64_t del = word ^ (kEveryByte * 0x7F);
        return ((word | below_space | ((del - kEveryByte) & ~del)) & kHighBits) == 0;
      },
      [](unsigned char b) { return b >= 0x20 && b < 0x7F; });
}

/// True when `text` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += ascii_run_length(text.substr(pos));
    if (pos == text.size()) break;
    const Utf8Step step = decode_utf8(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

/// Appends the UTF-8 form of `cp` (a Unicode scalar value) to `out`.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tovren
