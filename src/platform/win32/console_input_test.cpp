#include "platform/win32/console_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovren {
namespace {

// One read of the console: what it gave, and whether it filled its buffer.
struct Read {
  std::u16string units;
  bool full = false;
};

constexpr const char* kEnd = "<end>";
constexpr const char* kInvalid = "<invalid>";

// What the line reader gets from `reads`, driven as the console's back end
// drives the cooker, read after read; one more read is asked for at the end,
// so that an end of input left pending shows, and none after an end for good.
std::vector<std::string> cooked(const std::vector<Read>& reads) {
  ConsoleReadCooker cooker;
  std::vector<std::string> given;
  std::size_t next = 0;
  while (next <= reads.size()) {
    if (cooker.ended_after_text()) {
      given.emplace_back(kEnd);
      break;
    }
    if (next == reads.size()) break;
    std::u16string units;
    if (const char16_t held = cooker.take_held_unit()) units.push_back(held);
    units += reads[next].units;
    std::string out;
    switch (cooker.cook(units, reads[next++].full, out)) {
      case CookedRead::text:
        given.push_back(out);
        break;
      case CookedRead::end:
        given.emplace_back(kEnd);
        break;
      case CookedRead::invalid:
        given.emplace_back(kInvalid);
        break;
    }
  }
  return given;
}

TEST(ConsoleReadCooker, GivesWhatAPipeWould) {
  const struct {
    const char* what;
    std::vector<Read> reads;
    std::vector<std::string> given;
  } cases[] = {
      {"a line", {{u"C:\\T\u00e0i\r\n"}}, {"C:\\T\xc3\xa0i\r\n"}},
      {"an empty line", {{u"\r\n"}}, {"\r\n"}},
      {"Ctrl+Z at the start of a line is the end",
       {{u"\x1a\r\n"}, {u"after\r\n"}},
       {kEnd, "after\r\n"}},
      {"nothing at all is the end", {{u""}}, {kEnd}},
      // For good: a search's listener must not take it for an empty line.
      {"text, Ctrl+Z, Enter: the text is the answer and the input ends",
       {{u"two\x1a\r\n"}, {u"a\r\n"}},
       {"two\r\n", kEnd}},
      {"what follows Ctrl+Z is not input", {{u"two\x1axyz\r\n"}}, {"two\r\n", kEnd}},
      {"Ctrl+Z at the start of a read inside a line ends that line",
       {{u"abc", true}, {u"\x1a\r\n"}},
       {"abc", "\r\n", kEnd}},
      {"a line feed inside a line does not end it", {{u"b\na\r\n"}}, {"ba\r\n"}},
      {"a pasted CR LF is one Enter",
       {{u"first\r\n"}, {u"\nsecond\r\n"}},
       {"first\r\n", "second\r\n"}},
      {"Enter's own line feed, cut off by a full read, still ends the line",
       {{u"abc\r", true}, {u"\n"}, {u"\nd\r\n"}},
       {"abc\r", "\n", "d\r\n"}},
      {"a read of line feeds alone gives nothing", {{u"\n\n", true}, {u"x\r\n"}}, {"", "x\r\n"}},
      {"a pair cut by a full read is joined",
       {{u"ab\xd83d", true}, {u"\xde00\r\n"}},
       {"ab", "\xf0\x9f\x98\x80\r\n"}},
      {"a high surrogate is held only from a full read", {{u"ab\xd83d\r\n"}}, {kInvalid}},
      {"a low surrogate alone", {{u"a\xde00\r\n"}}, {kInvalid}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cooked(c.reads), c.given) << c.what;
  }
}

TEST(ConsoleReadCooker, ReadsOnOnlyForThePartnerOfAPair) {
  EXPECT_TRUE(ConsoleReadCooker::wants_partner(u"ab\xd83d"));
  EXPECT_FALSE(ConsoleReadCooker::wants_partner(u"ab\xd83d\xde00"));
  EXPECT_FALSE(ConsoleReadCooker::wants_partner(u"ab\xde00"));
  EXPECT_FALSE(ConsoleReadCooker::wants_partner(u""));
}

TEST(ConsoleReadResult, CtrlCIsTheInterruptNotTheEnd) {
  const struct {
    bool succeeded;
    std::size_t got;
    bool aborted;
    ConsoleReadResult result;
  } cases[] = {
      {true, 5, false, ConsoleReadResult::units},
      {true, 0, false, ConsoleReadResult::units},  // the cooker calls that the end
      {true, 0, true, ConsoleReadResult::interrupted},
      {false, 0, true, ConsoleReadResult::interrupted},
      {false, 0, false, ConsoleReadResult::failed},
      {true, 3, true, ConsoleReadResult::units},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_read_result(c.succeeded, c.got, c.aborted), c.result)
        << c.succeeded << " " << c.got << " " << c.aborted;
  }
}

}  // namespace
}  // namespace tovren
