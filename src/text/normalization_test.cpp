#include "text/normalization.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

TEST(CanonicalDecomposition, DecomposesFullyAndOrdersTheMarks) {
  struct Case {
    std::string text;
    std::u32string decomposed;
  };
  const Case cases[] = {
      {"Nhac", U"Nhac"},
      {"", U""},
      // ạ and ệ, composed: the dot below (220) comes before the circumflex (230).
      {"Nh\xE1\xBA\xA1"
       "c",
       U"Nha\u0323c"},
      {"Vi\xE1\xBB\x87t", U"Vie\u0323\u0302t"},
      // Already decomposed, in either order of the marks.
      {"Vie\xCC\xA3\xCC\x82t", U"Vie\u0323\u0302t"},
      {"Vie\xCC\x82\xCC\xA3t", U"Vie\u0323\u0302t"},
      // Two marks of one class keep their order.
      {"a\xCC\x81\xCC\x80", U"a\u0301\u0300"},
      // A singleton: the angstrom sign is Å, which is A and a ring.
      {"\xE2\x84\xAB", U"A\u030A"},
      // Hangul syllables by rule, with and without a final consonant.
      {"\xED\x95\x9C\xEA\xB0\x80", U"\u1112\u1161\u11AB\u1100\u1161"},
      // The last syllable, and the unassigned character after it.
      {"\xED\x9E\xA3\xED\x9E\xA4", U"\u1112\u1175\u11C2\uD7A4"},
      {"caf\xE9", U"caf\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_decomposition(c.text), c.decomposed) << c.text;
}

TEST(CombiningClass, ReadsTheTable) {
  EXPECT_EQ(combining_class(U'a'), 0u);
  EXPECT_EQ(combining_class(0x0300), 230u);
  EXPECT_EQ(combining_class(0x0323), 220u);
  EXPECT_EQ(combining_class(0x0345), 240u);
  EXPECT_EQ(combining_class(0x1E94A), 7u);
  EXPECT_EQ(combining_class(0x10FFFF), 0u);
}

}  // namespace
}  // namespace tovren
