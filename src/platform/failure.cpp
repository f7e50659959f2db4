#include "platform/failure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/process_ending.h"
#include "platform/standard_streams.h"

namespace tovren {
namespace {

std::atomic<const char*> current_context{"unexpected failure"};

// The reason an exception gives, as a view into the exception itself.
std::string_view reason_of(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return error_text(ENOMEM);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

// Appends `piece` to the report being built in `line`, cut short if needed.
void append(char* line, std::size_t capacity, std::size_t& length, std::string_view piece) {
  const std::size_t n = std::min(piece.size(), capacity - length);
  std::memcpy(line + length, piece.data(), n);
  length += n;
}

[[noreturn]] void report(std::string_view context, std::string_view reason, int status) {
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (reported.test_and_set()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  char line[2048];
  constexpr std::size_t kRoom = sizeof line - 1;  // the line break always fits
  std::size_t length = 0;
  append(line, kRoom, length, "tovren: ");
  append(line, kRoom, length, context);
  if (!reason.empty()) {
    append(line, kRoom, length, ": ");
    append(line, kRoom, length, reason);
  }
  line[length++] = '\n';
  write_all(OutputStream::error, std::string_view(line, length));
  terminate_process(status);
}

[[noreturn]] void on_terminate() {
  report(current_context.load(), reason_of(std::current_exception()), 1);
}

}  // namespace

[[noreturn]] void fail(std::string_view report_text, int status) {
  report(report_text, {}, status);
}

[[noreturn]] void fail(std::string_view context, const std::exception_ptr& error) {
  report(context, reason_of(error), 1);
}

void report_runtime_failures() {
  std::set_terminate(on_terminate);
  // Where memory runs out, unwinding through the pool's tasks is not to be
  // trusted: oneTBB leaves a task group that cannot be waited for when it
  // cannot allocate a task.
  std::set_new_handler([] { fail("out of memory"); });
}

FailureContext::FailureContext(const char* context) : outer_(current_context.exchange(context)) {}

FailureContext::~FailureContext() {
  current_context.store(outer_);
}

}  // namespace tovren
