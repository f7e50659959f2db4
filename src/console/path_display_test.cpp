/*
 * Checks how paths come out in each form, with one table row giving the same path for a terminal
 * and for a pipe. Terminal results show escapes, pipe results keep valid text as it is, and both
 * replace bytes that are not UTF-8. The set of escaped characters is then sampled from both sides.
 */
#include "console/path_display.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/path.h"

namespace tovren {
namespace {

// Appends after a seven-byte prefix and drops it, so only what the path added is compared.
std::string shown(std::string_view path, bool terminal) {
  std::string out = "prefix:";
  append_display_path(out, path, terminal);
  return out.substr(7);
}

TEST(PathDisplay, TerminalSeesEscapesPipeSeesTheName) {
  struct Case {
    std::string path, on_terminal, on_pipe;
  };
  std::vector<Case> cases = {
      {"/plain/ascii name.txt", "/plain/ascii name.txt", "/plain/ascii name.txt"},
      {"/d/Báo cáo.docx", "/d/Báo cáo.docx", "/d/Báo cáo.docx"},
      {"a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z", "a\x1b]0;title\x07z"},
      {"new\nline", "new\\x0Aline", "new\nline"},
      {"tab\there", "tab\\there", "tab\there"},
      {"\t\tlead", "\\t\\tlead", "\t\tlead"},
      {"del\x7f", "del\\x7F", "del\x7f"},
      {"c1\u009b2J", "c1\\u{9B}2J", "c1\u009b2J"},
      {"evil\u202etxt.exe", "evil\\u{202E}txt.exe", "evil\u202etxt.exe"},
      {"iso\u2066late\u2069", "iso\\u{2066}late\\u{2069}", "iso\u2066late\u2069"},
      {"zero\u200bwidth\ufeff", "zero\\u{200B}width\\u{FEFF}", "zero\u200bwidth\ufeff"},
      {"line\u2028sep", "line\\u{2028}sep", "line\u2028sep"},
      {"tag\U000E0041", "tag\\u{E0041}", "tag\U000E0041"},
      {"bad\xff\xfe", "bad\ufffd\ufffd", "bad\ufffd\ufffd"},
      {"cut\xe1\xba", "cut\ufffd\ufffd", "cut\ufffd\ufffd"},
      {"cut\xed\xa0", "cut\ufffd\ufffd", "cut\ufffd\ufffd"},
      {std::string("nul\0x", 5), "nul\\x00x", std::string("nul\0x", 5)},
  };
  // A lone surrogate's three bytes are one character of a Windows name, and
  // three bytes that are not UTF-8 elsewhere.
  const std::string lone =
      kNamesAreUtf16 ? "lone\ufffdhigh\ufffd" : "lone\ufffd\ufffd\ufffdhigh\ufffd\ufffd\ufffd";
  // ED A0 80 and ED BF BF would encode U+D800 and U+DFFF, the ends of the surrogate range. The row
  // expects two U+FFFD where names are UTF-16 and six elsewhere.
  cases.push_back({"lone\xed\xa0\x80high\xed\xbf\xbf", lone, lone});
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.path, true), c.on_terminal) << c.path;
    EXPECT_EQ(shown(c.path, false), c.on_pipe) << c.path;
    // Each form appends to what is there, as a line is built piece by piece.
    for (const auto& [form, want] :
         {std::pair{PathForm::terminal, c.on_terminal}, std::pair{PathForm::text, c.on_pipe},
          std::pair{PathForm::bytes, c.path}}) {
      std::string out = "prefix:";
      append_path(out, c.path, form);
      EXPECT_EQ(out, "prefix:" + want) << c.path << " in form " << static_cast<int>(form);
    }
  }
}

TEST(PathDisplay, LettersMarksAndSymbolsAreNotEscaped) {
  // Being blank is no reason to escape: U+00A0 and U+3000 pass, as does the combining mark U+0301.
  for (const char32_t cp : {U'a', U'\u00e9', U'\u0301', U'\u4e2d', U'\U0001F600', U'\u00a0',
                            U'\u3000', U'\u2010', U'\ufffd'}) {
    EXPECT_FALSE(is_terminal_unsafe(cp)) << static_cast<unsigned>(cp);
  }
  for (const char32_t cp : {U'\t', U'\x01', U'\x1b', U'\x7f', U'\u0085', U'\u061c', U'\u200e',
                            U'\u2029', U'\u2064', U'\u206f', U'\ufff9', U'\U000E007F'}) {
    EXPECT_TRUE(is_terminal_unsafe(cp)) << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace tovren
