#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/failure.h"
#include "platform/standard_streams.h"

namespace tovren {
namespace {

// Set once at start-up, before any other thread exists.
bool input_was_closed = false;

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// What is written when a signal ends the process; set before any handler.
std::string_view last_words;

// Once set, no further write of standard output begins: what a signal's
// handler writes stays the last thing written.
std::atomic<bool> ending{false};
// Writes of standard output under way, and whether one is on this thread
// (whose write a handler running here has interrupted for good).
std::atomic<int> output_writers{0};
thread_local int writing_here = 0;

// How long a handler waits for writes under way, and then for room to write
// its own: a terminal that takes no output must not keep the process alive,
// but one whose reader is only slow (a loaded machine) must still get it.
constexpr int kEndingWaitMilliseconds = 3000;

// Writes of standard output begun and ended: odd while one is under way,
// which is then the one on `writer`. Writes are made one at a time.
std::atomic<unsigned> output_writes{0};
std::atomic<pthread_t> writer{};

// Counts a write of standard output for the length of its life. A write
// that would begin after a handler has had its say never begins.
class OutputWrite {
 public:
  OutputWrite() {
    writing_here = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    output_writers.fetch_add(1);
    if (ending.load()) {
      output_writers.fetch_sub(1);
      for (;;) ::pause();  // the handler ends the process in a moment
    }
    writer.store(::pthread_self(), std::memory_order_relaxed);
    output_writes.fetch_add(1);
    output_writes.notify_one();
  }
  ~OutputWrite() {
    output_writes.fetch_add(1);
    output_writers.fetch_sub(1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writing_here = 0;
  }
  OutputWrite(const OutputWrite&) = delete;
  OutputWrite& operator=(const OutputWrite&) = delete;
};

void sleep_one_millisecond() {
  const timespec pause_for{0, 1000000};
  ::nanosleep(&pause_for, nullptr);
}

// Only async-signal-safe calls from here on.
void on_ending_signal(int signal_number) {
  ending.store(true);
  const int own = writing_here;
  for (int waited = 0; waited < kEndingWaitMilliseconds && output_writers.load() > own; ++waited) {
    sleep_one_millisecond();
  }
  // The watch on writes may interrupt the wait, over and over while the
  // write it interrupted here stays under way: the wait is not begun anew.
  timespec began{};
  ::clock_gettime(CLOCK_MONOTONIC, &began);
  pollfd room{STDOUT_FILENO, POLLOUT, 0};
  int ready = -1;
  for (int left = kEndingWaitMilliseconds; left > 0;) {
    ready = ::poll(&room, 1, left);
    if (ready >= 0 || errno != EINTR) break;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    left = kEndingWaitMilliseconds - static_cast<int>((now.tv_sec - began.tv_sec) * 1000 +
                                                      (now.tv_nsec - began.tv_nsec) / 1000000);
  }
  if (ready == 1 && (room.revents & POLLOUT) != 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, last_words.data(), last_words.size());
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Not blocked in its own handler (SA_NODEFER): it ends the process here.
  ::raise(signal_number);
}

// Puts /dev/null at `fd`, so the number stays taken.
void hold_number(int fd, int mode) {
  const int stand_in = ::open("/dev/null", mode | O_CLOEXEC);
  if (stand_in >= 0 && stand_in != fd) {
    ::dup2(stand_in, fd);
    ::close(stand_in);
  }
}

// Only interrupts a write: restarted, it looks again for room.
constexpr int kWakeSignal = SIGURG;

void do_nothing(int) {}

// Interrupts a write that has lasted a while: one that waits for room the
// terminal already has is waiting for a wake-up that never comes. A write
// to a terminal held with Ctrl-S only waits again.
void watch_writes() {
  for (;;) {
    const unsigned seen = output_writes.load();
    if (seen % 2 == 0) {
      output_writes.wait(seen);  // until a write begins
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (output_writes.load() == seen) ::pthread_kill(writer.load(), kWakeSignal);
  }
}

}  // namespace

void watch_terminal_writes() {
  struct sigaction action {};
  action.sa_handler = do_nothing;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(kWakeSignal, &action, nullptr);
  try {
    std::thread(watch_writes).detach();
  } catch (...) {
    fail("cannot start the terminal's watch", std::current_exception());
  }
}

bool prepare_standard_streams() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  input_was_closed = !is_open(0);
  const bool output_open = is_open(1);
  if (input_was_closed) hold_number(0, O_RDONLY);
  if (!output_open) hold_number(1, O_RDONLY);
  if (!is_open(2)) hold_number(2, O_WRONLY);
  return output_open;
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

int write_all(OutputStream stream, std::string_view bytes) {
  const int fd = stream == OutputStream::output ? STDOUT_FILENO : STDERR_FILENO;
  std::optional<OutputWrite> counted;
  if (fd == STDOUT_FILENO) counted.emplace();
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the stream non-blocking; wait until it drains.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

long read_standard_input(std::span<char> buffer, int& error) {
  if (input_was_closed) {
    error = EBADF;
    return -1;
  }
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

bool standard_input_waiting() {
  if (input_was_closed) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

void write_when_ended_from_outside(std::string_view words) {
  last_words = words;
  constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (const int s : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    // The other two wait while one is handled; its own is raised again
    // inside the handler and must not wait.
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) {
      if (other != s) sigaddset(&action.sa_mask, other);
    }
    ::sigaction(s, &action, nullptr);
  }
}

bool standard_input_ends_for_good() {
  if (input_was_closed || ::isatty(STDIN_FILENO) != 1) return true;
  // A terminal that hung up reads as ended at once, again and again.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string_view error_text(int error) {
  return std::strerror(error);
}

[[noreturn]] void terminate_process(int status) {
  ::_exit(status);
}

}  // namespace tovren
