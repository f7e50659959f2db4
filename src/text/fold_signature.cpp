#include "text/fold_signature.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "text/ascii_fold.h"
#include "text/hangul.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tovren {
namespace {

namespace ut = unicode_tables;

constexpr unsigned kDigitBits = 26;
constexpr unsigned kOtherBits = 36;
constexpr unsigned kOtherClasses = 64 - kOtherBits;

// The bit of one character of a folded text. Both sigma forms share one, for
// a keyword and a name are compared once ς has become σ.
constexpr std::uint64_t bit_of(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return std::uint64_t{1} << (cp - 'a');
  if (cp >= '0' && cp <= '9') return std::uint64_t{1} << (kDigitBits + (cp - '0'));
  if (cp < 0x80) return 0;
  if (cp == U'\u03C2') cp = U'\u03C3';
  return std::uint64_t{1} << (kOtherBits + cp % kOtherClasses);
}

// What each ASCII byte of a name adds: the bit of what it folds to.
constexpr std::array<std::uint64_t, 128> kAsciiBits = [] {
  std::array<std::uint64_t, 128> bits{};
  for (std::size_t c = 0; c < 128; ++c) bits[c] = bit_of(static_cast<unsigned char>(kAsciiFold[c]));
  return bits;
}();

std::uint64_t text_bits(std::string_view text) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8(text, i);
    bits |= bit_of(step.code_point);
    i += step.length;
  }
  return bits;
}

// The bits of what each action that maps to bytes of its own gives, by the
// action's index; 0 for the others.
std::vector<std::uint64_t> build_mapped_bits() {
  std::uint32_t blocks = 0;
  for (std::uint32_t i = 0; i < (0x110000u >> ut::kBlockShift); ++i) {
    if (ut::fold_stage1[i] + 1u > blocks) blocks = ut::fold_stage1[i] + 1u;
  }
  std::uint32_t actions = 0;
  for (std::uint32_t i = 0; i < (blocks << ut::kBlockShift); ++i) {
    if (ut::fold_stage2[i] + 1u > actions) actions = ut::fold_stage2[i] + 1u;
  }
  std::vector<std::uint64_t> bits(actions, 0);
  for (std::uint32_t i = 0; i < actions; ++i) {
    const std::uint32_t action = ut::fold_actions[i];
    if (ut::fold_kind(action) != ut::kMapped) continue;
    const auto* from = reinterpret_cast<const char*>(ut::fold_bytes + (action >> ut::kOffsetShift));
    bits[i] = text_bits(std::string_view(from, (action >> ut::kLengthShift) & ut::kLengthMask));
  }
  return bits;
}

// What the character `cp` of a name adds, as folding would turn it into.
std::uint64_t character_bits(char32_t cp, const std::uint64_t* mapped) {
  const std::uint32_t index = ut::fold_action_index(cp);
  switch (ut::fold_kind(ut::fold_actions[index])) {
    case ut::kCopy:
      return bit_of(cp);
    case ut::kMapped:
      return mapped[index];
    case ut::kSigma:
      return bit_of(U'\u03C3');
    case ut::kHangul: {
      const HangulJamo parts = hangul_jamo(cp);
      return bit_of(parts.lead) | bit_of(parts.vowel) |
             (parts.trail != 0 ? bit_of(parts.trail) : 0);
    }
    case ut::kDrop:
    case ut::kSpace:
      break;
  }
  return 0;
}

// Latin Extended Additional holds most Vietnamese letters.
constexpr char32_t kLatinExtendedAdditional = 0x1E00;

// Every character's bits are found through the folding tables; those of the
// two-byte characters (Latin, Greek, Cyrillic, ...) and of Latin Extended
// Additional are also kept by code point, found in one look.
struct SignatureTables {
  std::vector<std::uint64_t> mapped = build_mapped_bits();
  std::array<std::uint64_t, 0x800> two_byte{};
  std::array<std::uint64_t, 0x100> latin_extended_additional{};

  SignatureTables() {
    for (char32_t cp = 0x80; cp < 0x800; ++cp) two_byte[cp] = character_bits(cp, mapped.data());
    for (char32_t k = 0; k < 0x100; ++k) {
      latin_extended_additional[k] = character_bits(kLatinExtendedAdditional + k, mapped.data());
    }
  }
};

const SignatureTables& signature_tables() {
  static const SignatureTables tables;
  return tables;
}

}  // namespace

std::uint64_t folded_signature(std::string_view folded) {
  return text_bits(folded);
}

std::uint64_t name_signature(std::string_view name) {
  const SignatureTables& tables = signature_tables();
  const auto* in = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::uint64_t bits = 0;
  std::size_t i = 0;
  // Eight ASCII bytes at a time, their lookups independent of each other.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    bits |= (kAsciiBits[in[i]] | kAsciiBits[in[i + 1]]) |
            (kAsciiBits[in[i + 2]] | kAsciiBits[in[i + 3]]) |
            ((kAsciiBits[in[i + 4]] | kAsciiBits[in[i + 5]]) |
             (kAsciiBits[in[i + 6]] | kAsciiBits[in[i + 7]]));
  }
  while (i < n) {
    const unsigned char b0 = in[i];
    if (b0 < 0x80) {
      bits |= kAsciiBits[b0];
      ++i;
      continue;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && is_utf8_continuation(name[i + 1])) {
      bits |= tables.two_byte[((b0 & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu)];
      i += 2;
      continue;
    }
    // E1 B8 80 to E1 BB BF: U+1E00 to U+1EFF.
    if (b0 == 0xE1 && i + 2 < n && in[i + 1] >= 0xB8 && in[i + 1] <= 0xBB &&
        is_utf8_continuation(name[i + 2])) {
      bits |= tables.latin_extended_additional[((in[i + 1] - 0xB8u) << 6) | (in[i + 2] & 0x3Fu)];
      i += 3;
      continue;
    }
    const Utf8Step step = decode_utf8(name, i);
    bits |= character_bits(step.code_point, tables.mapped.data());
    i += step.length;
  }
  return bits;
}

}  // namespace tovren
