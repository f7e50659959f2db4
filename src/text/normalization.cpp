/*
 * Text is decomposed in two passes. The first decodes it and replaces each character by its parts,
 * by arithmetic for Hangul syllables and from a sorted table for the rest. The second sorts marks
 * by class across the whole result, because marks from neighbouring characters can form one run.
 */
#include "text/normalization.h"

#include <algorithm>

#include "text/hangul.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tovren {
namespace {

namespace ut = unicode_tables;

void append_decomposition(std::u32string& out, char32_t cp) {
  if (is_hangul_syllable(cp)) {
    const HangulJamo parts = hangul_jamo(cp);
    out.push_back(parts.lead);
    out.push_back(parts.vowel);
    if (parts.trail != 0) out.push_back(parts.trail);
    return;
  }
  const ut::Decomposition* end = ut::canonical_decompositions + ut::canonical_decompositions_size;
  const ut::Decomposition* found =
      std::lower_bound(ut::canonical_decompositions, end, cp,
                       [](const ut::Decomposition& d, char32_t c) { return d.code_point < c; });
  if (found == end || found->code_point != cp) {
    out.push_back(cp);
    return;
  }
  // Parts are appended without being looked up again, so each table entry must already be fully
  // decomposed.
  out.append(ut::decomposition_parts + found->offset, found->length);
}

}  // namespace

unsigned combining_class(char32_t cp) {
  const ut::CombiningClassRange* begin = ut::combining_classes;
  const ut::CombiningClassRange* end = begin + ut::combining_classes_size;
  // Only the range before the first one starting past `cp` can hold it, which needs ranges sorted
  // and not overlapping.
  const ut::CombiningClassRange* after = std::upper_bound(
      begin, end, cp,
      [](char32_t c, const ut::CombiningClassRange& range) { return c < range.first; });
  if (after == begin || cp > (after - 1)->last) return 0;
  return (after - 1)->combining_class;
}

std::u32string canonical_decomposition(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8(text, pos);
    append_decomposition(out, step.code_point);
    pos += step.length;
  }
  // Each run of marks in the order of their classes, equal classes as they came.
  for (std::size_t i = 0; i < out.size();) {
    if (combining_class(out[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < out.size() && combining_class(out[j]) != 0) ++j;
    // So e, U+0302 (230), U+0323 (220) becomes e, U+0323, U+0302, as the composed U+1EC7 gives.
    std::stable_sort(
        out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(j),
        [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    i = j;
  }
  return out;
}

}  // namespace tovren
