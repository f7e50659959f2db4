/*
 * Runs `cook_keys` over a table of key sequences, each with the line rules in force and the text
 * and end flag expected. The rules are the usual ones or a copy with a single field changed, so a
 * differing result can be traced to that rule.
 */
#include "terminal/key_cooking.h"

#include <gtest/gtest.h>

#include <string>

namespace tovren {
namespace {

// A terminal in its usual mode: ^D, DEL and ^U, CR read as LF.
LineRules usual() {
  // The fields not set here keep their defaults, on which the cases rely for canonical mode and
  // for CR read as LF.
  LineRules rules;
  rules.end_of_input = 0x04;
  rules.erase = 0x7F;
  rules.kill = 0x15;
  return rules;
}

TEST(CookKeys, GivesKeysTheTerminalsMeaning) {
  LineRules raw = usual();
  raw.canonical = false;
  LineRules no_cr = usual();
  no_cr.cr_to_nl = false;
  LineRules backspace_erases = usual();
  // Moving the erase key to 0x08 also makes 0x7F an ordinary byte, so "sx\x08\x7F" loses the x and
  // keeps the 0x7F.
  backspace_erases.erase = 0x08;
  LineRules no_erase = usual();
  no_erase.erase = LineRules::kNoKey;

  struct Case {
    const char* what;
    std::string keys;
    LineRules rules;
    std::string text;
    bool ended;
  };
  // In "ab\xC3\xA0\x7F\x7F\n" the first erase takes both bytes of the accented letter and the
  // second takes the b, leaving "a\n".
  const Case cases[] = {
      {"plain lines pass", "s\nab c\n", usual(), "s\nab c\n", false},
      // The keys after the answer's Enter, written with it.
      {"erase takes a letter of two bytes", "s\xC3\xA0\x7F\n", usual(), "s\n", false},
      {"erase takes a letter of three bytes", "s\xE1\xBB\x87\x7F\n", usual(), "s\n", false},
      {"erase takes one letter of several", "ab\xC3\xA0\x7F\x7F\n", usual(), "a\n", false},
      {"erase stops at the line's start",
       "a\n\x7F\x7F"
       "b\n",
       usual(), "a\nb\n", false},
      {"kill takes the line", "x\nab\xC3\xA0\x15s\n", usual(), "x\ns\n", false},
      {"end of input on an empty line", "\x04s\n", usual(), "", true},
      {"end of input after a line", "s\n\x04", usual(), "s\n", true},
      {"end of input hands over a partial line",
       "ab\x04"
       "c\n",
       usual(), "abc\n", false},
      {"carriage return reads as a line feed", "s\r", usual(), "s\n", false},
      {"carriage return kept", "s\r", no_cr, "s\r", false},
      {"another erase key", "sx\x08\x7F\n", backspace_erases, "s\x7F\n", false},
      {"a disabled key is a letter", "s\x7F\n", no_erase, "s\x7F\n", false},
      {"raw keys mean nothing", "a\x7F\x15\x04\n", raw, "a\x7F\x15\x04\n", false},
  };
  for (const Case& c : cases) {
    const CookedKeys got = cook_keys(c.keys, c.rules);
    EXPECT_EQ(got.text, c.text) << c.what;
    EXPECT_EQ(got.ended, c.ended) << c.what;
  }
}

}  // namespace
}  // namespace tovren
