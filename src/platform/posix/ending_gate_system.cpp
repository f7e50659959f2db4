// What the ending gate asks of a POSIX system.
#include "platform/ending_gate_system.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/noted_writer.h"

namespace tovren::gate_system {
namespace {

// The thread of the write under way, for the watch to wake.
std::atomic<pthread_t> writer{};

}  // namespace

pthread_t noted_writer() {
  return writer.load(std::memory_order_relaxed);
}

[[noreturn]] void wait_for_the_end() {
  for (;;) ::pause();  // the handler ends the process in a moment
}

void note_writer() {
  writer.store(::pthread_self(), std::memory_order_relaxed);
}

long long monotonic_milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleep_a_millisecond() {
  const timespec pause_for{0, 1000000};
  ::nanosleep(&pause_for, nullptr);
}

bool wait_for_room(long milliseconds) {
  // The watch on writes may interrupt the wait, over and over while the
  // write it interrupted here stays under way: the wait is not begun anew.
  const long long until = monotonic_milliseconds() + milliseconds;
  pollfd room{STDOUT_FILENO, POLLOUT, 0};
  for (long long left = milliseconds; left > 0; left = until - monotonic_milliseconds()) {
    const int ready = ::poll(&room, 1, static_cast<int>(left));
    if (ready >= 0) return ready == 1 && (room.revents & POLLOUT) != 0;
    if (errno != EINTR) return false;
  }
  return false;
}

void write_once(std::string_view bytes) {
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace tovren::gate_system
