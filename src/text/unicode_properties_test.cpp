/*
 * Checks the property lookups against known values. White space and marks are swept over the whole
 * code range, so that an extra or lost entry shows, while the other properties rest on chosen
 * samples and a count over ASCII. The lower-case test compares samples first, then sweeps the
 * range to see that mapping a result again changes nothing.
 */
#include "text/unicode_properties.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovren {
namespace {

TEST(UnicodePropertiesTest, WhiteSpaceIsExactlyTheTwentyFiveCodePoints) {
  const std::set<char32_t> expected = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
  };
  std::set<char32_t> found;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_white_space(cp)) found.insert(cp);
  }
  EXPECT_EQ(found, expected);
  // Values past the last code point have no table entry; these two exercise the guard that answers
  // false before any lookup.
  EXPECT_FALSE(is_white_space(0x110000));
  EXPECT_FALSE(is_white_space(0xFFFFFFFF));
}

TEST(UnicodePropertiesTest, MarksAreTheThreeMarkCategories) {
  int count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += is_mark(cp);
  // Each true adds 1. The total catches a mark added or lost anywhere, which the samples below
  // could miss, and it depends on the Unicode version of the tables.
  EXPECT_EQ(count, 2501);
  EXPECT_TRUE(is_mark(0x0301));   // Mn
  EXPECT_TRUE(is_mark(0x0903));   // Mc
  EXPECT_TRUE(is_mark(0x20DD));   // Me
  EXPECT_TRUE(is_mark(0xE0100));  // variation selector 17
  EXPECT_FALSE(is_mark(U'a'));
  EXPECT_FALSE(is_mark(0x02C6));  // modifier letter, not a mark
}

TEST(UnicodePropertiesTest, AlphanumericFollowsAlphabeticAndNumberCategories) {
  int ascii = 0;
  for (char32_t cp = 0; cp < 0x80; ++cp) ascii += is_alphanumeric(cp);
  // 26 capitals, 26 small letters and 10 digits.
  EXPECT_EQ(ascii, 62);
  for (char32_t cp : {U'_', U'-', U'.', U' ', U'\u00A9', U'\u00D7', U'\u2122', U'\uFFFD', U'\u0301',
                      U'\U0001F600', U'\uE000'}) {
    EXPECT_FALSE(is_alphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  // Numbers other than decimal digits count too, such as U+00BD (No) and U+2160 (Nl), and U+24B6
  // is Alphabetic although its category is a symbol.
  for (char32_t cp : {U'\u00AA', U'\u00BD', U'\u00B2', U'\u0663', U'\u2160', U'\u24B6', U'\u24E9',
                      U'\u02C6', U'\u1100', U'\u4E00', U'\uFF21', U'\U00020000'}) {
    EXPECT_TRUE(is_alphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(UnicodePropertiesTest, CaseProperties) {
  EXPECT_TRUE(is_cased(U'A'));
  EXPECT_TRUE(is_cased(U'\u03A3'));
  EXPECT_TRUE(is_cased(U'\u24B6'));
  EXPECT_FALSE(is_cased(U'1'));
  EXPECT_FALSE(is_cased(U'\u1100'));
  EXPECT_TRUE(is_case_ignorable(U'\''));
  EXPECT_TRUE(is_case_ignorable(U'\u0301'));
  EXPECT_TRUE(is_case_ignorable(U'\u02C6'));
  EXPECT_FALSE(is_case_ignorable(U'a'));
  EXPECT_FALSE(is_case_ignorable(U' '));
  // Some modifier letters are both.
  EXPECT_TRUE(is_cased(U'\u02B0') && is_case_ignorable(U'\u02B0'));
}

TEST(UnicodePropertiesTest, LowerCaseMappingIsFullAndContextFree) {
  EXPECT_EQ(lower_case_mapping(U'A'), U"a");
  EXPECT_EQ(lower_case_mapping(U'a'), U"a");
  EXPECT_EQ(lower_case_mapping(U'1'), U"1");
  EXPECT_EQ(lower_case_mapping(U'\u0130'), U"i\u0307");
  EXPECT_EQ(lower_case_mapping(U'\u03A3'), U"\u03C3");
  EXPECT_EQ(lower_case_mapping(U'\u1E9E'), U"\u00DF");
  EXPECT_EQ(lower_case_mapping(U'\u24B6'), U"\u24D0");
  EXPECT_EQ(lower_case_mapping(U'\u0110'), U"\u0111");
  EXPECT_EQ(lower_case_mapping(U'\U0001E900'), U"\U0001E922");  // Adlam
  EXPECT_EQ(lower_case_mapping(U'\U0010FFFF'), U"\U0010FFFF");
  // Every mapping is itself lower case.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // A mapping may give two characters and each must map to itself: for U+0130 both i and U+0307
    // are checked.
    for (char32_t lower : lower_case_mapping(cp)) {
      ASSERT_EQ(lower_case_mapping(lower), std::u32string(1, lower))
          << std::hex << static_cast<unsigned>(cp);
    }
  }
}

}  // namespace
}  // namespace tovren
