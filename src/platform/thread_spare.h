// One spare object per thread, for the back ends' listing buffers.
#pragma once

#include <memory>

namespace tovren {

/// Keeps one `T` per thread for reuse, so that walking many small
/// directories does not allocate a buffer for each of them.
template <typename T>
class ThreadSpare {
 public:
  /// The thread's spare, or a new `T` when it has none.
  static T* take() {
    T* spare = slot().release();
    return spare != nullptr ? spare : new T;
  }

  /// Keeps `object` as the thread's spare, or deletes it when there is one.
  static void give(T* object) {
    if (object == nullptr) return;
    std::unique_ptr<T>& spare = slot();
    if (spare == nullptr) {
      spare.reset(object);
    } else {
      delete object;
    }
  }

 private:
  static std::unique_ptr<T>& slot() {
    thread_local std::unique_ptr<T> spare;
    return spare;
  }
};

}  // namespace tovren
