// What a search does with each entry that holds the keyword.
#pragma once

#include <concepts>
#include <type_traits>

#include "search/walk_entry.h"

namespace tovren {

/// A borrowed callable that takes each hit, on the worker that found it,
/// possibly on many workers at once. It holds only a pointer to the callable
/// and one to a function that calls it: a call costs one indirect jump and
/// nothing is allocated. The callable must outlive the search.
class HitCallback {
 public:
  template <typename Callable>
  requires std::invocable<Callable&, const WalkEntry&> &&
      (!std::same_as<std::remove_cv_t<Callable>, HitCallback>)
          HitCallback(Callable& callable)  // NOLINT: implicit, so a callable can be passed as it is
      : target_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* target, const WalkEntry& hit) { (*static_cast<Callable*>(target))(hit); }) {}

  /// Hands `hit` to the callable.
  void operator()(const WalkEntry& hit) const { call_(target_, hit); }

 private:
  void* target_;
  void (*call_)(void* target, const WalkEntry& hit);
};

}  // namespace tovren
