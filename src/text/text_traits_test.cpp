#include "text/text_traits.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

// What is known of two parts joined by "/" is what a look at the whole
// finds, also where a sequence is cut at the join or a part is empty.
TEST(TextTraits, JoinedPartsAreWhatTheWholeIs) {
  const std::string parts[] = {"",
                               "plain name",
                               "tab\there",
                               "caf\xC3\xA9",
                               "cut \xC3",
                               "\xA9 alone",
                               "\x1B[31m",
                               "\xE6\x97\xA5\xE6\x9C\xAC",
                               "del\x7F",
                               std::string(40, 'a') + "\xF0\x9F\x98\x80",
                               "\xED\xA0\x80 surrogate"};
  for (const std::string& head : parts) {
    for (const std::string& tail : parts) {
      const TextTraits whole = traits_of(head + "/" + tail);
      const TextTraits joined = joined_traits(traits_of(head), traits_of(tail));
      EXPECT_EQ(joined.utf8, whole.utf8) << head << " / " << tail;
      EXPECT_EQ(joined.printable_ascii, whole.printable_ascii) << head << " / " << tail;
    }
  }
  EXPECT_FALSE(traits_of("cut \xC3").utf8);
  EXPECT_TRUE(traits_of("caf\xC3\xA9").utf8);
  EXPECT_FALSE(traits_of("caf\xC3\xA9").printable_ascii);
}

}  // namespace
}  // namespace tovren
