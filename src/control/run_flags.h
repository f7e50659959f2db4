// The flags shared by the session, the keyboard listener and the workers.
#pragma once

#include <atomic>
#include <memory>

namespace tovren {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

/// Three independent flags, each in its own shared cell, only ever loaded or
/// stored whole.
struct RunFlags {
  SharedFlag active = std::make_shared<std::atomic<bool>>(true);
  SharedFlag paused = std::make_shared<std::atomic<bool>>(false);
  SharedFlag stopped = std::make_shared<std::atomic<bool>>(false);
};

/// The reset at the start of every search: relaxed stores, made before the
/// listener and the search start, which orders them before both.
inline void reset_run_flags(const RunFlags& flags) {
  flags.active->store(true, std::memory_order_relaxed);
  flags.paused->store(false, std::memory_order_relaxed);
  flags.stopped->store(false, std::memory_order_relaxed);
}

}  // namespace tovren
