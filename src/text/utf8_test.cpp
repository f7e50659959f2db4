#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

// Every byte that ends a run or not, at every place in and around the
// words the scans take eight at a time.
TEST(Utf8, AsciiRunsEndAtTheFirstByteOutsideThem) {
  struct Case {
    unsigned char byte;
    bool ends_ascii;      // 0x80 or more
    bool ends_printable;  // also a control but tab, or DEL
  };
  const Case cases[] = {
      {0x00, false, true}, {'\t', false, false}, {0x0A, false, true}, {0x1F, false, true},
      {' ', false, false}, {'~', false, false},  {0x7F, false, true}, {0x80, true, true},
      {0xC3, true, true},  {0xFF, true, true},
  };
  constexpr std::size_t kLength = 27;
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

}  // namespace
}  // namespace tovren
