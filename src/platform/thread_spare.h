// Objects kept per thread for reuse: the listing buffers of the back ends,
// the buffers that folding and printing reuse for every entry.
#pragma once

#include <memory>
#include <new>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tovren {

/// One slot per thread that holds a `T` or nothing; what it holds is deleted
/// when the thread ends. Unlike a thread_local object, a slot costs no memory
/// when a thread first uses it: glibc ends the process outright when it has
/// no memory to note a thread_local's destructor, while a failed allocation
/// here is a bad_alloc that the program reports like any other.
/// `Tag` tells apart slots of the same type kept for different uses.
template <typename T, typename Tag = void>
class ThreadSlot {
 public:
  /// What the slot holds, or null.
  static T* get() { return held(); }

  /// Puts `object` in the slot; what it held before is the caller's.
  static void put(T* object) {
#ifndef _WIN32
    if (::pthread_setspecific(key(), object) != 0) throw std::bad_alloc();
#endif
    held() = object;
  }

 private:
#ifdef _WIN32
  // Windows has no such failure: the thread's own object deletes it.
  struct Holder {
    T* object = nullptr;
    ~Holder() { delete object; }
  };
  static T*& held() {
    thread_local Holder holder;
    return holder.object;
  }
#else
  // Trivially destructible, so that its first use needs nothing noted; the
  // key deletes what it holds when the thread ends.
  static T*& held() {
    thread_local T* object = nullptr;
    return object;
  }

  static pthread_key_t key() {
    static const pthread_key_t made = [] {
      pthread_key_t k;
      if (::pthread_key_create(&k, [](void* object) { delete static_cast<T*>(object); }) != 0) {
        throw std::bad_alloc();
      }
      return k;
    }();
    return made;
  }
#endif
};

/// Keeps one `T` per thread for reuse, so that walking many small
/// directories does not allocate a buffer for each of them.
template <typename T>
class ThreadSpare {
 public:
  /// The thread's spare, or a new `T` when it has none.
  static T* take() {
    T* spare = ThreadSlot<T>::get();
    if (spare == nullptr) return new T;
    ThreadSlot<T>::put(nullptr);
    return spare;
  }

  /// Keeps `object` as the thread's spare, or deletes it when there is one.
  static void give(T* object) noexcept {
    if (object == nullptr) return;
    if (ThreadSlot<T>::get() != nullptr) {
      delete object;
      return;
    }
    try {
      ThreadSlot<T>::put(object);
    } catch (const std::bad_alloc&) {
      delete object;
    }
  }
};

/// The calling thread's own `T` for the use `Tag` names, made the first
/// time the thread asks.
template <typename T, typename Tag = void>
T& thread_buffer() {
  T* mine = ThreadSlot<T, Tag>::get();
  if (mine != nullptr) return *mine;
  auto made = std::make_unique<T>();
  ThreadSlot<T, Tag>::put(made.get());
  return *made.release();
}

}  // namespace tovren
