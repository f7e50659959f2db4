#include "text/fold_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/fold_invariants.h"
#include "text/unicode_properties.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tovren {
namespace {

struct FoldCase {
  const char* what;
  std::string input;
  std::string expected;
};

void expect_folds(const std::vector<FoldCase>& cases) {
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fold_name(c.input), c.expected);
  }
}

std::string utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

bool is_scalar(char32_t cp) {
  return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF);
}

TEST(FoldNameTest, WorkedExamples) {
  expect_folds({
      {"Vietnamese report", "Báo cáo Tổng kết 2024 (bản cuối).docx",
       "bao cao tong ket 2024 ban cuoidocx"},
      {"underscore and hyphen merge words", "Đường_Phố-Hà Nội", "duongphoha noi"},
      {"capital Vietnamese", "NGUYỄN Văn A.pdf", "nguyen van apdf"},
      {"ASCII punctuation", "report_2024-final.pdf", "report2024finalpdf"},
      {"spaces, tab and exclamation mark", "  Hello   WORLD\t!  ", "hello world"},
      {"Greek capitals", "ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},
      {"dotted capital I", "İstanbul", "istanbul"},
  });
}

TEST(FoldNameTest, DecomposedInputFoldsLikePrecomposed) {
  // The same names typed with combining marks, as some file systems store them.
  expect_folds({
      {"NFD Vietnamese", "Ba\u0301o ca\u0301o T\u00F4\u0309ng", "bao cao tong"},
      {"NFD capital", "NGUYE\u0302\u0303N", "nguyen"},
      {"stray marks", "\u0301a\u0308\u20DD", "a"},
      {"Hangul jamo stay jamo", "\u1112\u1161\u11AB", "\u1112\u1161\u11AB"},
  });
}

TEST(FoldNameTest, EdgeCases) {
  expect_folds({
      {"empty", "", ""},
      {"punctuation only", "!!!", ""},
      {"spaces only", "   ", ""},
      {"symbols only", "\u20AC$\u00A9\u2122\u00AE+=", ""},
      {"upper and lower Vietnamese alike", "NGUYỄN nguyễn", "nguyen nguyen"},
      {"d with stroke", "Đ đ Đà", "d d da"},
      {"ligature kept", "\uFB01nal", "\uFB01nal"},
      {"full-width kept and lower-cased", "Ｆｉｌｅ", "ｆｉｌｅ"},
      {"circled letter lower-cased", "\u24B6", "\u24D0"},
      {"vulgar fraction kept", "½ cup", "½ cup"},
      {"superscript digit kept", "x\u00B2", "x\u00B2"},
      {"Hangul syllables to six jamo", "한글", "\u1112\u1161\u11AB\u1100\u1173\u11AF"},
      {"Hangul LV syllable", "\uAC00", "\u1100\u1161"},
      {"sharp s", "Straße \u1E9E", "straße ß"},
      {"Greek tonos", "Άλφα", "αλφα"},
      {"Cyrillic", "ЁЛКА", "елка"},
      {"Kelvin and Angstrom signs", "\u212A\u212B", "ka"},
      {"other-script digits", "\u0663\u0967", "\u0663\u0967"},
      {"CJK", "文件 名", "文件 名"},
      {"emoji dropped", "a\U0001F600b", "ab"},
  });
}

TEST(FoldNameTest, EveryWhiteSpaceSeparatesWords) {
  expect_folds({
      {"tab, line feed, no-break and ideographic spaces",
       "a\tb\nc\u00A0d\u3000e\r\n f\u2028\u2029g", "a b c d e f g"},
      {"leading and trailing kinds", "\u00A0\u3000x\u2003\u0085", "x"},
      {"dropped characters do not separate", "a_b. c-_-d", "ab cd"},
      {"whitespace around dropped characters collapses", "a !? b", "a b"},
      {"ASCII spaces before a non-ASCII letter", "ab  \t é", "ab e"},
      {"leading ASCII spaces before a non-ASCII letter", " \t é", "e"},
      {"ASCII spaces after a non-ASCII letter", "é \t ", "e"},
      {"ASCII then non-ASCII whitespace", "ab \u00A0\u3000c", "ab c"},
  });
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (!is_white_space(cp)) continue;
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_EQ(fold_name("a" + utf8(cp) + "b"), "a b");
    EXPECT_EQ(fold_name(utf8(cp) + "é" + utf8(cp) + utf8(cp) + "é" + utf8(cp)), "e e");
  }
}

TEST(FoldNameTest, FinalSigma) {
  expect_folds({
      {"alone", "Σ", "σ"},
      {"after a digit", "1Σ", "1σ"},
      {"after a space", "Α Σ", "α σ"},
      {"after leading space", " Σ", "σ"},
      {"ends a word", "ΑΣ", "ας"},
      {"ends a word before a space", "ΟΔΟΣ ΑΛΛΑ", "οδος αλλα"},
      {"inside a word", "ΑΣΑ", "ασα"},
      {"before a digit", "ΑΣ1", "ας1"},
      {"two sigmas", "ΑΣΣ", "ασς"},
      {"sigma pair alone", "ΣΣ", "σς"},
      {"Latin letters are cased too", "aΣb aΣ", "aσb aς"},
      {"dropped punctuation is not there", "ΑΣ.txt", "ασtxt"},
      {"dropped before and after", "Α.Σ.", "ας"},
      {"invalid byte is dropped",
       "ΑΣ\xFF"
       "Β",
       "ασβ"},
      {"case-ignorable letter skipped forwards", "ΑΣ\u02C6", "ας\u02C6"},
      {"case-ignorable letter skipped backwards", "Α\u02C6Σ", "α\u02C6ς"},
      {"only case-ignorable before", "\u02C6Σ", "\u02C6σ"},
      {"after an ASCII prefix", "abcΣ", "abcς"},
      {"after an ASCII prefix and punctuation", "a.Σ", "aς"},
      {"after an ASCII prefix and a space", "a Σ", "a σ"},
      {"after a non-ASCII prefix", "Đ Σ", "d σ"},
      {"small sigmas unchanged", "σς", "σς"},
  });
}

// Where a word ends decides the sigma's form, and folding drops the dot of an
// extension before it lower-cases, so names are compared with both forms
// merged on both sides.
TEST(MergeSigmaForms, GreekWordsAreFoundWhereverTheyEnd) {
  const auto found = [](std::string_view name, std::string_view keyword) {
    std::string folded_name = fold_name(name);
    std::string folded_keyword = fold_name(keyword);
    merge_sigma_forms(folded_name);
    merge_sigma_forms(folded_keyword);
    return folded_name.find(folded_keyword) != std::string::npos;
  };
  struct Case {
    const char* name;
    const char* keyword;
    bool found;
  };
  const Case cases[] = {
      {"ΟΔΟΣ.txt", "ΟΔΟΣ", true},              // before an extension
      {"ΟΔΟΣ.txt", "οδος", true},              // typed with a final sigma
      {"οδοσ.txt", "ΟΔΟΣ", true},              // a medial form at a word's end
      {"ΟΔΟΣ ΣΟΦΟΣ.pdf", "οδος σοφος", true},  // before a space, and at the end
      {"ΟΔΟΣ ΣΟΦΟΣ", "ΟΣ Σ", true},            // a word end inside the keyword
      {"Σ.jpg", "ς", true},                    // a lone sigma
      {"Σ", "σ", true},
      {"ΟΔΟΣ", "ΟΔΟΣΣ", false},  // a sigma is still a letter
      {"ΟΔΟ.txt", "ΟΔΟΣ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(found(c.name, c.keyword), c.found) << c.name << " / " << c.keyword;
  // The keyword shown to the user keeps the form folding gives it.
  EXPECT_EQ(fold_name("ΟΔΟΣ"), "οδος");
  std::string merged = "ας σς ς xyz ϊ";
  merge_sigma_forms(merged);
  EXPECT_EQ(merged, "ασ σσ σ xyz ϊ");
}

TEST(FoldNameTest, InvalidUtf8BytesAreDropped) {
  expect_folds({
      {"lone byte",
       "ab\xFF"
       "cd",
       "abcd"},
      {"truncated two-byte", "x\xC3", "x"},
      {"truncated three-byte", "a\xE1\x80", "a"},
      {"overlong slash",
       "a\xC0\xAF"
       "b",
       "ab"},
      {"encoded surrogate", "\xED\xA0\x80z", "z"},
      {"above U+10FFFF", "\xF4\x90\x80\x80q", "q"},
      {"continuation bytes", "\x80\xBFé", "e"},
      {"invalid byte between spaces", "a \xFE b", "a b"},
  });
}

TEST(FoldNameTest, BufferReuseLeavesNoTrace) {
  std::string out;
  fold_name_into("a long first name that fills the buffer", out);
  fold_name_into("Ab", out);
  EXPECT_EQ(out, "ab");
  fold_name_into("한글한글한글한글 ΑΣ", out);
  fold_name_into("ΑΣ", out);
  EXPECT_EQ(out, "ας");
  fold_name_into("", out);
  EXPECT_EQ(out, "");
}

TEST(FoldNameTest, AccentTableKeysFoldToTheirPlainLetter) {
  namespace ut = unicode_tables;
  ASSERT_EQ(ut::accent_table_size, 68u);
  for (std::size_t i = 0; i < ut::accent_table_size; ++i) {
    const ut::AccentEntry entry = ut::accent_table[i];
    const std::string plain(1, static_cast<char>(entry.value | 0x20));
    SCOPED_TRACE(static_cast<unsigned>(entry.key));
    EXPECT_EQ(fold_name(utf8(entry.key)), plain);
    // The capital forms reach the same letter through decomposition.
    for (std::size_t m = 0; m < ut::lower_case_mappings_size; ++m) {
      const ut::LowerCaseMapping& mapping = ut::lower_case_mappings[m];
      if (mapping.lower[0] == entry.key && mapping.lower[1] == 0) {
        EXPECT_EQ(fold_name(utf8(mapping.code_point)), plain);
      }
    }
  }
}

// Every scalar value, alone, between ASCII letters, between non-ASCII letters
// and repeated, folds to a text with the invariants that folds to itself; in
// the middle of a word it gives what it gives alone (whitespace: one space).
TEST(FoldNamePropertyTest, EveryCodePointKeepsTheInvariants) {
  std::string out;
  std::string again;
  int failures = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF && failures < 20; ++cp) {
    if (!is_scalar(cp)) continue;
    const std::string ch = utf8(cp);
    const std::string alone = fold_name(ch);
    const std::string middle = is_white_space(cp) ? " " : alone;
    const std::vector<std::pair<std::string, std::string>> checks = {
        {ch, alone},
        {"a" + ch + "b", "a" + middle + "b"},
        {"é" + ch + "ß", "e" + middle + "ß"},
        {ch + ch + " " + ch, ""},  // invariants only
    };
    for (const auto& [input, expected] : checks) {
      fold_name_into(input, out);
      const std::string violation = fold_invariant_violation(out);
      fold_name_into(out, again);
      if (!violation.empty() || again != out || (!expected.empty() && out != expected)) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " in \"" << input
                      << "\" -> \"" << out << "\": " << violation
                      << (again != out ? " (not idempotent)" : "");
        ++failures;
      }
    }
  }
}

// For characters that fold to themselves the filtered text is the character,
// so Final_Sigma can be predicted from its own Cased and Case_Ignorable.
TEST(FoldNamePropertyTest, FinalSigmaLooksPastCaseIgnorableNeighbours) {
  const std::string final_sigma = "ς";
  const std::string sigma = "σ";
  int failures = 0;
  for (char32_t cp = 0x80; cp <= 0x10FFFF && failures < 20; ++cp) {
    if (!is_scalar(cp)) continue;
    const std::string ch = utf8(cp);
    if (fold_name(ch) != ch) continue;
    const bool ignorable = is_case_ignorable(cp);
    const bool cased = is_cased(cp);
    // Σ followed by cp: the word ends unless cp is a cased, non-ignorable character.
    const std::string after = "α" + ((!ignorable && cased) ? sigma : final_sigma) + ch;
    // Σ preceded by cp: final only if cp (or, when ignorable, the Α before it) is cased.
    const std::string before = "α" + ch + ((ignorable || cased) ? final_sigma : sigma);
    const std::string before_alone = ch + ((!ignorable && cased) ? final_sigma : sigma);
    if (fold_name("ΑΣ" + ch) != after || fold_name("Α" + ch + "Σ") != before ||
        fold_name(ch + "Σ") != before_alone) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
      ++failures;
    }
  }
}

}  // namespace
}  // namespace tovren
