#include "console/output.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "console/colour_choice.h"
#include "platform/failure.h"
#include "platform/process_ending.h"
#include "platform/standard_streams.h"

namespace tovren {
namespace {

// Gathered match lines are written once this much has piled up; large
// enough to amortise the system call, small enough to show progress.
constexpr std::size_t kGatherLimit = 64 * 1024;

// The longest a gathered match line waits before it is written anyway, so
// that a reader of a pipe sees matches while a long search runs.
constexpr std::chrono::milliseconds kGatherDelay{100};

// Aligned so that the lock and the gathered text, which every match line
// writes, share one cache line wherever the linker puts them.
struct alignas(64) OutputState {
  std::mutex lock;
  std::string gathered;
  bool gather = false;
  std::chrono::steady_clock::time_point first_gathered;  // of what `gathered` holds
  std::condition_variable became_pending;
};

OutputState& state() {
  static OutputState instance;
  return instance;
}

// Caller holds the lock.
int flush_locked(OutputState& s) {
  if (s.gathered.empty()) return 0;
  const int error = write_all(OutputStream::output, s.gathered);
  s.gathered.clear();
  return error;
}

// Writes out gathered lines once the oldest of them has waited its time.
// It sleeps while nothing is gathered, and wakes only for a deadline.
void flush_late_lines_until_failure() {
  OutputState& s = state();
  std::unique_lock guard(s.lock);
  for (;;) {
    s.became_pending.wait(guard, [&] { return !s.gathered.empty(); });
    const auto deadline = s.first_gathered + kGatherDelay;
    if (std::chrono::steady_clock::now() < deadline) {
      s.became_pending.wait_until(guard, deadline);
      continue;  // looks again: the lines may have gone out meanwhile
    }
    if (const int error = flush_locked(s)) {
      guard.unlock();
      fail_to_write(error);
    }
  }
}

// Body of the output thread. No exception may leave it.
void flush_late_lines() {
  try {
    flush_late_lines_until_failure();
  } catch (...) {
    fail("the output thread failed", std::current_exception());
  }
}

}  // namespace

void configure_output() {
  OutputState& s = state();
  {
    std::lock_guard guard(s.lock);
    s.gather = !stdout_is_terminal();
    if (!s.gather) {
      // Ctrl-C makes the terminal drop output already written, the reset
      // at the end of a coloured line with it.
      write_when_ended_from_outside(colour_enabled() ? kStyleReset : std::string_view());
      watch_terminal_writes();
      return;
    }
    s.gathered.reserve(kGatherLimit * 2);
  }
  try {
    std::thread(flush_late_lines).detach();
  } catch (...) {
    fail("cannot start the output thread", std::current_exception());
  }
}

int try_write_message(std::string_view bytes) {
  OutputState& s = state();
  std::lock_guard guard(s.lock);
  if (const int error = flush_locked(s)) return error;
  return write_all(OutputStream::output, bytes);
}

void write_message(std::string_view bytes) {
  if (const int error = try_write_message(bytes)) fail_to_write(error);
}

int try_print_line(const StyledText& value) {
  std::string bytes = render(value);
  bytes.push_back('\n');
  return try_write_message(bytes);
}

void print_line(const StyledText& value) {
  if (const int error = try_print_line(value)) fail_to_write(error);
}

void print_prompt(const StyledText& value) {
  write_message(render(value));
}

void print_match_line(std::string_view line) {
  OutputState& s = state();
  int error = 0;
  {
    std::lock_guard guard(s.lock);
    if (!s.gather) {
      error = write_all(OutputStream::output, line);
    } else {
      const bool was_empty = s.gathered.empty();
      s.gathered.append(line);
      if (s.gathered.size() >= kGatherLimit) {
        error = flush_locked(s);
      } else if (was_empty) {
        s.first_gathered = std::chrono::steady_clock::now();
        s.became_pending.notify_one();
      }
    }
  }
  if (error) fail_to_write(error);
}

void flush_match_lines() {
  OutputState& s = state();
  int error = 0;
  {
    std::lock_guard guard(s.lock);
    error = flush_locked(s);
  }
  if (error) fail_to_write(error);
}

void fail_to_write(int error, std::string_view context) {
  // A reader that has gone (`| head -1`) is no failure of the program's.
  if (error == EPIPE) end_for_closed_reader();
  std::string report(context);
  report += write_failure_report(error);
  fail(report);
}

std::string write_failure_report(int error) {
  return "cannot write to standard output: " + std::string(error_text(error));
}

}  // namespace tovren
