#include "text/fold_signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/fold_name.h"
#include "text/utf8.h"

namespace tovren {
namespace {

std::string utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// The bits a name's folded form really has, after the sigma forms are
// merged as a search merges them.
std::uint64_t folded_bits(std::string_view name) {
  std::string folded = fold_name(name);
  merge_sigma_forms(folded);
  return folded_signature(folded);
}

// A signature that missed a bit of the folded name would drop a match.
void expect_covers(const std::string& name) {
  const std::uint64_t missing = folded_bits(name) & ~name_signature(name);
  if (missing == 0) return;
  std::string bytes;
  for (unsigned char c : name) bytes += std::to_string(c) + " ";
  ADD_FAILURE() << "name bytes " << bytes << "miss bits " << std::hex << missing;
}

TEST(FoldSignature, EveryCharacterCoversWhatItFoldsTo) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // Alone, and after a cased letter, where a capital sigma ends a word.
    expect_covers(utf8(cp));
    expect_covers("A" + utf8(cp));
  }
  for (int b = 0x80; b < 0x100; ++b) expect_covers(std::string(1, static_cast<char>(b)) + "x");
}

TEST(FoldSignature, MixedNamesCoverWhatTheyFoldTo) {
  const std::vector<std::string> pieces = {
      "\u03A3", "\u03C3", "\u03C2", "\u0391", "\u02B0", "'",        ".",      " ",
      "\t",     "\u00A0", "\u3000", "\u0301", "\u0130", "\u0110",   "\u0111", "\u1EC5",
      "\uD55C", "\u1100", "a",      "Q",      "7",      "_",        "\u00DF", "\u1E9E",
      "\uFB01", "\u24B6", "\u00BD", "\xFF",   "\xC3",   "\xE1\x80", "\u212A", "\U0001F600",
      "\u01C5", "\u0390", "\u1F88", "\u0149", "\u6587", "\u0416",   "\uFF21", "\u00F5",
  };
  std::mt19937 random(20261221);
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) name += pieces[random() % pieces.size()];
    expect_covers(name);
  }
}

TEST(FoldSignature, TellsNamesThatCannotHoldTheKeyword) {
  struct Case {
    const char* name;
    const char* keyword;  // folded
    bool may;
  };
  const Case cases[] = {
      {"report 2024.txt", "quokka", false},
      {"Quarterly backup", "quokka", false},  // every letter but the o
      {"Quốkka.png", "quokka", true},
      {"quo-kka", "quokka", true},
      {"QUOKKA", "quokka", true},
      {"kaokuq", "quokka", true},  // the letters, not their order
      {"IMG_0042.jpg", "0043", false},
      {"IMG_0042.jpg", "42", true},
      {"Đà Nẵng", "da nang", true},
      {"\u212Aelvin", "kelvin", true},  // the Kelvin sign folds to k
      {"ΟΔΟΣ.txt", "οδος", true},
      {"한글", "\u1112\u1161\u11AB", true},
      {"anything", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.keyword);
    EXPECT_EQ(may_hold(name_signature(c.name), folded_signature(c.keyword)), c.may);
  }
}

}  // namespace
}  // namespace tovren
