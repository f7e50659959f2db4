/*
 * A table of inputs goes through the decoder at several read sizes, so no result may depend on
 * where a read happens to end. The helper joins the output of all reads and turns a refusal, from
 * decoding or from finishing, into one marker text that a case can expect like any other output.
 * Inputs holding NULs give their length, since a literal alone would end at the first.
 */
#include "platform/win32/redirected_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovren {
namespace {

constexpr const char* kInvalid = "<invalid>";

// `input` decoded as reads of at most `piece` bytes would give it.
std::string decoded(std::string_view input, std::size_t piece) {
  RedirectedInputDecoder decoder;
  std::string out;
  // Empty input makes no `decode` call, so that case rests on `finish` alone.
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (!decoder.decode(input.substr(at, piece), out)) return kInvalid;
  }
  return decoder.finish(out) ? out : kInvalid;
}

// Some literals break after the mark because a hex escape takes every hex digit that follows:
// `\xfe` and `C` would merge.
TEST(RedirectedInputDecoder, MarksDroppedAndUtf16Decoded) {
  const struct {
    const char* what;
    std::string input;
    std::string output;
  } cases[] = {
      {"plain UTF-8", "C:\\T\xc3\xa0i\r\nab\r\n", "C:\\T\xc3\xa0i\r\nab\r\n"},
      {"a UTF-8 mark",
       "\xef\xbb\xbf"
       "C:\\x\r\nab\r\n",
       "C:\\x\r\nab\r\n"},
      {"a UTF-8 mark only at the start", "a\xef\xbb\xbf\n", "a\xef\xbb\xbf\n"},
      {"a mark's start alone", "\xef\xbb", "\xef\xbb"},
      {"a lone first byte", "\xff", "\xff"},
      {"bytes that are no UTF-8", "\xff\n", "\xff\n"},
      {"empty", "", ""},
      {"UTF-16, little end first",
       std::string("\xff\xfe"
                   "C\0:\0\xe0\0\r\0\n\0",
                   12),
       "C:\xc3\xa0\r\n"},
      {"UTF-16, big end first", std::string("\xfe\xff\0C\0:\0\xe0\0\r\0\n", 12), "C:\xc3\xa0\r\n"},
      {"UTF-16 with a pair", std::string("\xff\xfe\x3d\xd8\x00\xde\n\0", 8), "\xf0\x9f\x98\x80\n"},
      {"UTF-16 cut in the middle of a unit",
       std::string("\xff\xfe"
                   "a\0b",
                   5),
       kInvalid},
      {"UTF-16 ending in half a pair",
       std::string("\xff\xfe"
                   "a\0\x3d\xd8",
                   6),
       kInvalid},
      {"UTF-16 with a lone low surrogate", std::string("\xff\xfe\x00\xdc\n\0", 6), kInvalid},
  };
  // Three bytes cut inside units: the pair arrives as FF FE 3D, then D8 00 DE, so 3D must wait for
  // D8.
  for (const auto& c : cases) {
    // Read whole, and a byte at a time, as a slow pipe gives it.
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(decoded(c.input, piece), c.output) << c.what << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tovren
