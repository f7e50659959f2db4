// The flags shared by the session, the keyboard listener and the workers.
#pragma once

#include <atomic>

namespace tovren {

/// Three independent flags, each only ever loaded or stored whole. Owned by
/// the session, in either form, and lent by reference: every thread that
/// touches them is joined before their search ends.
struct RunFlags {
  std::atomic<bool> active{true};    // a search is in progress
  std::atomic<bool> paused{false};   // workers wait
  std::atomic<bool> stopped{false};  // workers skip, and the walk winds up
};

/// The reset at the start of every search: relaxed stores, made before the
/// listener and the search start, which orders them before both.
inline void reset_run_flags(RunFlags& flags) {
  flags.active.store(true, std::memory_order_relaxed);
  flags.paused.store(false, std::memory_order_relaxed);
  flags.stopped.store(false, std::memory_order_relaxed);
}

}  // namespace tovren
