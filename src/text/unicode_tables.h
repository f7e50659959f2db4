// Layout of the generated Unicode 16.0 tables (unicode_tables.cpp); private to
// text/. scripts/gen_unicode_tables.py writes data matching these constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovren::unicode_tables {

// One 32-bit action per code point tells what folding turns it into:
//   bits 0-2   FoldKind
//   bits 3-4   SigmaContext of what is left of the character before lower-casing
//   bits 5-9   the character's own properties (the k*Bit values)
//   bits 10-13 length of the mapped UTF-8 bytes (kMapped)
//   bits 14-31 offset of those bytes in fold_bytes (kMapped)
enum FoldKind : std::uint32_t {
  kDrop = 0,    // leaves nothing
  kCopy = 1,    // folds to itself: the input bytes are copied
  kMapped = 2,  // folds to fold_bytes[offset, offset + length)
  kSpace = 3,   // whitespace
  kSigma = 4,   // capital sigma: σ or ς depending on its neighbours
  kHangul = 5,  // precomposed syllable: split into conjoining jamo
};

// How a character looks to the Final_Sigma scan.
enum SigmaContext : std::uint32_t {
  kTransparent = 0,  // nothing left, or only Case_Ignorable characters
  kCased = 1,
  kUncased = 2,
};

inline constexpr std::uint32_t kKindMask = 0x7;
inline constexpr unsigned kContextShift = 3;
inline constexpr std::uint32_t kWhiteSpaceBit = 1u << 5;
inline constexpr std::uint32_t kMarkBit = 1u << 6;
inline constexpr std::uint32_t kAlphanumericBit = 1u << 7;
inline constexpr std::uint32_t kCasedBit = 1u << 8;
inline constexpr std::uint32_t kCaseIgnorableBit = 1u << 9;
inline constexpr unsigned kLengthShift = 10;
inline constexpr std::uint32_t kLengthMask = 0xF;
inline constexpr unsigned kOffsetShift = 14;

// Code points per second-stage block.
inline constexpr unsigned kBlockShift = 7;

// No code point folds to more than this many bytes per byte of its own UTF-8
// form (a three-byte Hangul syllable gives three three-byte jamo).
inline constexpr std::size_t kMaxExpansion = 3;

extern const std::uint16_t fold_stage1[];  // code point >> kBlockShift -> block
extern const std::uint16_t fold_stage2[];  // block, low bits -> index into fold_actions
extern const std::uint32_t fold_actions[];
extern const unsigned char fold_bytes[];

/// Where in `fold_actions` the action for `cp` lies; `cp` must be at most
/// U+10FFFF. Code points that fold alike share one index.
inline std::uint32_t fold_action_index(char32_t cp) {
  const std::uint32_t block = fold_stage1[cp >> kBlockShift];
  return fold_stage2[(block << kBlockShift) | (cp & ((1u << kBlockShift) - 1))];
}

/// The folding action for `cp`, which must be at most U+10FFFF.
inline std::uint32_t fold_action(char32_t cp) {
  return fold_actions[fold_action_index(cp)];
}

inline FoldKind fold_kind(std::uint32_t action) {
  return static_cast<FoldKind>(action & kKindMask);
}

inline SigmaContext sigma_context(std::uint32_t action) {
  return static_cast<SigmaContext>((action >> kContextShift) & 0x3);
}

/// The full default lower-case mapping of one code point that does not map to
/// itself; `lower[1]` is 0 for a one-character mapping.
struct LowerCaseMapping {
  char32_t code_point;
  char32_t lower[2];
};
extern const LowerCaseMapping lower_case_mappings[];  // sorted by code_point
extern const std::size_t lower_case_mappings_size;

/// One key of `accent_table` and the plain letter it stands for.
struct AccentEntry {
  char32_t key;
  char32_t value;
};
extern const AccentEntry accent_table[];  // in the program's order
extern const std::size_t accent_table_size;

/// An inclusive range of code points.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

/// Controls (Cc), format characters (Cf) and line and paragraph separators
/// (Zl, Zp): what could drive a terminal or reorder what it shows.
extern const CodePointRange control_and_format_ranges[];  // sorted, disjoint
extern const std::size_t control_and_format_ranges_size;

/// The full canonical decomposition of one code point that has one, other
/// than a Hangul syllable: `length` code points of `decomposition_parts`
/// from `offset`.
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;
  std::uint8_t length;
};
extern const Decomposition canonical_decompositions[];  // sorted by code_point
extern const std::size_t canonical_decompositions_size;
extern const char32_t decomposition_parts[];

/// An inclusive range of code points of one canonical combining class, not 0.
struct CombiningClassRange {
  char32_t first;
  char32_t last;
  std::uint8_t combining_class;
};
extern const CombiningClassRange combining_classes[];  // sorted, disjoint
extern const std::size_t combining_classes_size;

}  // namespace tovren::unicode_tables
