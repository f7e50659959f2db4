#include "console/output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "console/terminal.h"
#include "console/write_all.h"

namespace tovren {
namespace {

// Gathered match lines are written once this much has piled up; large
// enough to amortise the system call, small enough to show progress.
constexpr std::size_t kGatherLimit = 64 * 1024;

struct OutputState {
  std::mutex lock;
  std::string gathered;
  bool gather = false;
};

OutputState& state() {
  static OutputState instance;
  return instance;
}

// Caller holds the lock.
int flush_locked(OutputState& s) {
  if (s.gathered.empty()) return 0;
  const int error = write_all(kStandardOutput, s.gathered);
  s.gathered.clear();
  return error;
}

}  // namespace

void configure_output() {
  OutputState& s = state();
  std::lock_guard guard(s.lock);
  s.gather = !stdout_is_terminal();
  if (s.gather) s.gathered.reserve(kGatherLimit * 2);
}

int try_write_message(std::string_view bytes) {
  OutputState& s = state();
  std::lock_guard guard(s.lock);
  if (const int error = flush_locked(s)) return error;
  return write_all(kStandardOutput, bytes);
}

void write_message(std::string_view bytes) {
  if (const int error = try_write_message(bytes)) fail(write_failure_report(error));
}

int try_print_line(const StyledText& value) {
  std::string bytes = render(value);
  bytes.push_back('\n');
  return try_write_message(bytes);
}

void print_line(const StyledText& value) {
  if (const int error = try_print_line(value)) fail(write_failure_report(error));
}

void print_prompt(const StyledText& value) { write_message(render(value)); }

void print_match_line(std::string_view line) {
  OutputState& s = state();
  int error = 0;
  {
    std::lock_guard guard(s.lock);
    if (!s.gather) {
      error = write_all(kStandardOutput, line);
    } else {
      s.gathered.append(line);
      if (s.gathered.size() >= kGatherLimit) error = flush_locked(s);
    }
  }
  if (error) fail(write_failure_report(error));
}

void flush_match_lines() {
  OutputState& s = state();
  int error = 0;
  {
    std::lock_guard guard(s.lock);
    error = flush_locked(s);
  }
  if (error) fail(write_failure_report(error));
}

std::string write_failure_report(int error) {
  return std::string("cannot write to standard output: ") + std::strerror(error);
}

[[noreturn]] void fail(std::string_view report) {
  // Several threads can meet the same failure at once; one report is enough,
  // and the others wait for the end that it brings.
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (reported.test_and_set()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::string line = "tovren: ";
  line.append(report);
  line.push_back('\n');
  write_all(kStandardError, line);
  terminate_process(1);
}

}  // namespace tovren
