/*
 * Looks up properties of a code point: some as bits of its folding action through one guarded
 * helper, others by binary search in sorted tables.
 */
#include "text/unicode_properties.h"

#include <algorithm>
#include <cstdint>

#include "text/unicode_tables.h"

namespace tovren {
namespace {

namespace ut = unicode_tables;

// Values above U+10FFFF have no entry; they have none of the properties.
bool has(char32_t cp, std::uint32_t bit) {
  // The range test must come first, because fold_action indexes its first stage with cp >> 7
  // unchecked.
  return cp <= 0x10FFFF && (ut::fold_action(cp) & bit) != 0;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return has(cp, ut::kWhiteSpaceBit);
}

bool is_control_or_format(char32_t cp) {
  const ut::CodePointRange* first = ut::control_and_format_ranges;
  const ut::CodePointRange* last = first + ut::control_and_format_ranges_size;
  // Finds the first range that ends at or after cp. The ranges are disjoint, so no other can hold
  // it; a cp in a gap fails the test of first below.
  const auto* found = std::lower_bound(
      first, last, cp, [](const ut::CodePointRange& r, char32_t key) { return r.last < key; });
  return found != last && found->first <= cp;
}

bool is_mark(char32_t cp) {
  return has(cp, ut::kMarkBit);
}

bool is_alphanumeric(char32_t cp) {
  return has(cp, ut::kAlphanumericBit);
}

bool is_cased(char32_t cp) {
  return has(cp, ut::kCasedBit);
}

bool is_case_ignorable(char32_t cp) {
  return has(cp, ut::kCaseIgnorableBit);
}

std::u32string lower_case_mapping(char32_t cp) {
  const ut::LowerCaseMapping* first = ut::lower_case_mappings;
  const ut::LowerCaseMapping* last = first + ut::lower_case_mappings_size;
  const auto* found = std::lower_bound(
      first, last, cp,
      [](const ut::LowerCaseMapping& m, char32_t key) { return m.code_point < key; });
  if (found == last || found->code_point != cp) return std::u32string(1, cp);
  std::u32string lower(1, found->lower[0]);
  // A 0 here marks a one-character mapping; U+0130 fills both slots, giving i and U+0307.
  if (found->lower[1] != 0) lower.push_back(found->lower[1]);
  return lower;
}

}  // namespace tovren
