// Precomposed Hangul syllables and the conjoining jamo they stand for.
#pragma once

namespace tovren {

/// The conjoining jamo of a precomposed syllable: a leading consonant, a
/// vowel, and a trailing consonant, or 0 where the syllable has none.
struct HangulJamo {
  char32_t lead;
  char32_t vowel;
  char32_t trail;
};

/// Whether `cp` is a precomposed Hangul syllable (U+AC00..U+D7A3).
constexpr bool is_hangul_syllable(char32_t cp) {
  return cp >= 0xAC00 && cp <= 0xD7A3;
}

/// The canonical decomposition of the Hangul syllable `syllable`, which the
/// Unicode Standard (3.12) gives by arithmetic rather than by table.
constexpr HangulJamo hangul_jamo(char32_t syllable) {
  constexpr char32_t kVowelCount = 21, kTrailCount = 28;
  const char32_t index = syllable - 0xAC00;
  const char32_t trail = index % kTrailCount;
  return {0x1100 + index / (kVowelCount * kTrailCount),
          0x1161 + (index % (kVowelCount * kTrailCount)) / kTrailCount,
          trail != 0 ? 0x11A7 + trail : 0};
}

}  // namespace tovren
