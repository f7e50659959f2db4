/*
 * Checks the conversions between UTF-16 and UTF-8 and the detection of encoded surrogates. The
 * first test converts units with both treatments of lone surrogates, then turns the kept form back
 * and expects the original units. The second does the same round trip for whole text and feeds in
 * malformed bytes; the third tries the three-byte pattern alone.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

struct Utf16Case {
  const char* what;
  std::u16string units;
  std::string replaced;  // lone surrogates as U+FFFD
  std::string kept;      // lone surrogates as their own invalid bytes
  // False when units holds a lone surrogate; also whether the kept form is valid UTF-8.
  bool whole;
};

TEST(Utf16ToUtf8, PairsCombineAndLoneSurrogatesAreMarked) {
  // With two high surrogates before a low one, D800 is followed by D83D and stays alone, while
  // D83D pairs with DD0D into U+1F50D.
  const Utf16Case cases[] = {
      {"empty", u"", "", "", true},
      {"ASCII and Vietnamese", u"Ba\u0301o \u0111", "Ba\u0301o \u0111", "Ba\u0301o \u0111", true},
      {"the last unit before surrogates", u"\uD7FF\uE000\uFFFF", "\uD7FF\uE000\uFFFF",
       "\uD7FF\uE000\uFFFF", true},
      {"a pair", u"\U0001F50D", "\U0001F50D", "\U0001F50D", true},
      {"the highest pair", u"\U0010FFFF", "\U0010FFFF", "\U0010FFFF", true},
      {"a lone high surrogate inside", std::u16string(u"a") + char16_t(0xD800) + u"z", "a\uFFFDz",
       "a\xED\xA0\x80z", false},
      {"a lone high surrogate at the end", std::u16string(u"a") + char16_t(0xDBFF), "a\uFFFD",
       "a\xED\xAF\xBF", false},
      {"a lone low surrogate", std::u16string(1, char16_t(0xDC00)) + u"x", "\uFFFDx",
       "\xED\xB0\x80x", false},
      {"two high surrogates, then a pair", std::u16string{0xD800, 0xD83D, 0xDD0D},
       "\uFFFD\U0001F50D", "\xED\xA0\x80\U0001F50D", false},
      {"low before high", std::u16string{0xDC00, 0xD800}, "\uFFFD\uFFFD",
       "\xED\xB0\x80\xED\xA0\x80", false},
  };
  for (const Utf16Case& c : cases) {
    // The prefix shows that the conversion appends and leaves earlier content in place.
    std::string replaced = "<";
    EXPECT_EQ(append_utf16_as_utf8(std::u16string_view(c.units), replaced, LoneSurrogate::replace),
              c.whole)
        << c.what;
    EXPECT_EQ(replaced, "<" + c.replaced) << c.what;
    std::string kept;
    EXPECT_EQ(append_utf16_as_utf8(std::u16string_view(c.units), kept), c.whole) << c.what;
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(is_valid_utf8(kept), c.whole) << c.what;
    // What was kept names the same units again: a listed name opens.
    std::u16string back;
    // True even for rows that are not whole, since a kept surrogate's three bytes are accepted on
    // the way back.
    EXPECT_TRUE(append_utf8_as_utf16(kept, back)) << c.what;
    EXPECT_EQ(back, c.units) << c.what;
  }
}

TEST(Utf8ToUtf16, RoundTripsAndReplacesInvalidBytes) {
  const std::u16string texts[] = {u"", u"plain", u"Đường phố \u00e9", u"\U0001F680 \U0010FFFF"};
  for (const std::u16string& units : texts) {
    std::string utf8;
    ASSERT_TRUE(append_utf16_as_utf8(std::u16string_view(units), utf8));
    std::u16string back;
    EXPECT_TRUE(append_utf8_as_utf16(utf8, back));
    EXPECT_EQ(back, units);
  }
  std::u16string out;
  // A stray continuation byte, an overlong form, a pair of encoded
  // surrogates (one character, spelled as no conversion spells it), a cut
  // surrogate, a cut sequence.
  EXPECT_FALSE(
      append_utf8_as_utf16("a\x80"
                           "b\xC0\xAF"
                           "c\xED\xA0\xBD\xED\xB4\x8D"
                           "e\xED\xA0"
                           "d\xF0\x9F",
                           out));
  // Each rejected byte gives one U+FFFD. ED A0 BD is refused as a surrogate because a low one
  // follows, so it gives three; ED B4 8D then stands alone and yields DD0D.
  EXPECT_EQ(out, std::u16string(u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD") + char16_t(0xDD0D) +
                     u"e\uFFFD\uFFFDd\uFFFD\uFFFD");
}

TEST(EncodedSurrogate, OnlyTheThreeBytesOfASurrogate) {
  struct Case {
    std::string bytes;
    char16_t surrogate;
  };
  const Case cases[] = {
      {"\xED\xA0\x80", 0xD800}, {"\xED\xAF\xBFz", 0xDBFF}, {"\xED\xB0\x80", 0xDC00},
      {"\xED\xBF\xBF", 0xDFFF}, {"\xED\x9F\xBF", 0},       {"\xED\xA0", 0},
      {"\xED\xA0z", 0},         {"\xEE\xA0\x80", 0},       {"a", 0},
  };
  for (const Case& c : cases) {
    // The prefix puts the bytes at position 1, so the length check must count from there.
    EXPECT_EQ(encoded_surrogate_at("<" + c.bytes, 1), c.surrogate)
        << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tovren
