// Folds arbitrary bytes and aborts when the result is not a possible folded
// name or the folding laws do not hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "text/fold_invariants.h"
#include "text/fold_name.h"
#include "text/fold_signature.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view folded) {
  std::fprintf(stderr, "fold_fuzz: %s\n  input: ", what);
  for (unsigned char c : input) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n  folded: ");
  for (unsigned char c : folded) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Pieces whose interplay is hard to reach byte by byte: sigmas and their cased,
// case-ignorable and uncased neighbours, whitespace kinds, marks, expansions
// and broken sequences.
constexpr std::string_view kPieces[] = {
    "\u03A3", "\u03C3",   "\u03C2", "\u0391", "\u03B1",     "\u02B0", "\u02C6", "'",
    ".",      " ",        "\t",     "\u00A0", "\u3000",     "\u2028", "\u0301", "\u0345",
    "\u0130", "\u0110",   "\u0111", "\u1EC5", "\uD55C",     "\u1100", "a",      "A",
    "1",      "_",        "\u00DF", "\u1E9E", "\uFB01",     "\u24B6", "\u00BD", "\xFF",
    "\xC3",   "\xE1\x80", "\u2126", "\u212A", "\U00016D68", "\u00B2", "\u0661", "\U0001F600",
    "\u200D", "\u00AD",   "\u01C5", "\u01C4", "\u1D2C",     "\u0390", "\u1F88", "\u0149",
};

// An input whose first byte is odd is read as a list of pieces, one per byte.
std::string make_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || (data[0] & 1) == 0)
    return std::string(reinterpret_cast<const char*>(data), size);
  std::string text;
  for (std::size_t i = 1; i < size; ++i) text += kPieces[data[i] % std::size(kPieces)];
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = make_input(data, size);
  const std::string folded = tovren::fold_name(input);

  const std::string violation = tovren::fold_invariant_violation(folded);
  if (!violation.empty()) fail(violation.c_str(), input, folded);

  // A buffer left dirty by the previous input must not show through.
  static std::string reused;
  tovren::fold_name_into(input, reused);
  if (reused != folded) fail("fold_name_into differs from fold_name", input, folded);

  if (tovren::fold_name(folded) != folded) fail("folding again changes the result", input, folded);

  // Outer whitespace and dropped characters are invisible, also to Final_Sigma.
  const std::string padded = " \t" + input + "_\u3000";
  if (tovren::fold_name(padded) != folded) fail("padding changes the result", input, folded);

  // A signature that missed a character of the folded name would drop a match.
  std::string merged = folded;
  tovren::merge_sigma_forms(merged);
  if (!tovren::may_hold(tovren::name_signature(input), tovren::folded_signature(merged))) {
    fail("the name's signature misses a character it folds to", input, folded);
  }
  return 0;
}
