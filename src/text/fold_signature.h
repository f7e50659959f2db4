// What a folded text may hold, in 64 bits: most names of a search cannot
// hold its keyword, and telling so this way costs a fraction of folding them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovren {

/// The characters of `folded`, a text as `fold_name` gives it, as bits: one
/// for each ASCII letter and digit, and one for each of 28 classes of the
/// other characters. Spaces set none, and ς sets σ's.
std::uint64_t folded_signature(std::string_view folded);

/// Bits that include every one of `folded_signature(fold_name(name))`, read
/// from `name` without folding it.
std::uint64_t name_signature(std::string_view name);

/// False when a name whose `name_signature` is `name` cannot fold to a text
/// that holds a text whose `folded_signature` is `keyword`.
constexpr bool may_hold(std::uint64_t name, std::uint64_t keyword) {
  return (keyword & ~name) == 0;
}

}  // namespace tovren
