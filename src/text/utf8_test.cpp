#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

// Every byte that ends a run or not, at every place in and around the
// blocks the scans take eight and thirty-two at a time.
TEST(Utf8, AsciiRunsEndAtTheFirstByteOutsideThem) {
  struct Case {
    unsigned char byte;
    bool ends_ascii;      // 0x80 or more
    bool ends_printable;  // also a control, tab included, or DEL
  };
  const Case cases[] = {
      {0x00, false, true}, {'\t', false, true}, {0x0A, false, true}, {0x1F, false, true},
      {' ', false, false}, {'~', false, false}, {0x7F, false, true}, {0x80, true, true},
      {0xC3, true, true},  {0xFF, true, true},
  };
  constexpr std::size_t kLength = 75;
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < kLength; ++at) {
      std::string text(kLength, 'a');
      text[at] = static_cast<char>(c.byte);
      SCOPED_TRACE("byte " + std::to_string(c.byte) + " at " + std::to_string(at));
      EXPECT_EQ(ascii_run_length(text), c.ends_ascii ? at : kLength);
      EXPECT_EQ(printable_ascii_run_length(text), c.ends_printable ? at : kLength);
    }
  }
  EXPECT_EQ(ascii_run_length(""), 0u);
  EXPECT_EQ(printable_ascii_run_length(""), 0u);
}

// A scan that backs up to the start of a character stops at the first byte
// of every encoded length, and never at a later one.
TEST(Utf8, OnlyTheFirstByteOfACharacterStartsIt) {
  for (char32_t cp :
       {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, cp);
    SCOPED_TRACE("U+" + std::to_string(static_cast<unsigned long>(cp)));
    EXPECT_FALSE(is_utf8_continuation(bytes[0]));
    for (std::size_t i = 1; i < bytes.size(); ++i) EXPECT_TRUE(is_utf8_continuation(bytes[i]));
  }
  // Bytes that never start a valid character are not continuations either.
  for (unsigned char lead : {0xC0, 0xC1, 0xF5, 0xFF}) {
    EXPECT_FALSE(is_utf8_continuation(static_cast<char>(lead))) << int(lead);
  }
}

TEST(Utf8, SharedStartNeverCutsACharacter) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t shared;
  };
  const Case cases[] = {
      {"abc", "abd", 2},
      {"abc", "abc", 3},
      {"ab", "abc", 2},
      {"", "x", 0},
      // "é" (C3 A9) and "ê" (C3 AA) share a lead byte but no character.
      {"caf\xC3\xA9", "caf\xC3\xAA", 3},
      {"\xE1\xBA\xA1x", "\xE1\xBA\xA1y", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shared_utf8_start(c.a, c.b), c.shared) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tovren
