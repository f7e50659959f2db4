/*
 * Checks the exact report and exit status with which a process ends on a failure, by matching a
 * child's standard error against a pattern. One test calls fail directly; the other installs the
 * runtime hooks and lets an escaped exception or an impossible allocation reach them. The hooks
 * change process-wide state, so they are installed inside the child's statement and the test
 * runner keeps its own.
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#if defined(__has_feature)
#define TOVREN_HAS_ASAN __has_feature(address_sanitizer)
#else
#define TOVREN_HAS_ASAN 0
#endif

namespace tovren {
namespace {

TEST(FailureDeathTest, OneLineWithTheReasonAndStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::exception_ptr error;
    const char* line;
  };
  // The int 42 is no std::exception and so has no text to give, which leaves the fallback reason.
  const Case cases[] = {
      {std::make_exception_ptr(std::bad_alloc()),
       "^tovren: the search failed: Cannot allocate memory\n$"},
      {std::make_exception_ptr(std::runtime_error("pthread_create has failed")),
       "^tovren: the search failed: pthread_create has failed\n$"},
      {std::make_exception_ptr(42), "^tovren: the search failed: unknown error\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(fail("the search failed", c.error), testing::ExitedWithCode(1), c.line);
  }
  // The report is built in 2048 bytes with one kept for the line break: after the 8 of "tovren: ",
  // 2039 of the 5000 x's remain.
  EXPECT_EXIT(fail(std::string(5000, 'x')), testing::ExitedWithCode(1), "^tovren: x+\n$");
}

TEST(FailureDeathTest, ExceptionLeavingAThreadIsReportedWithItsContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        report_runtime_failures();
        const FailureContext context("cannot build the worker pool");
        std::thread([] {
          // what() adds the system's text for EAGAIN after "no thread: "; its wording varies,
          // hence the ".+" in the pattern.
          throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        }).join();
      },
      testing::ExitedWithCode(1), "^tovren: cannot build the worker pool: no thread: .+\n$");
#if !defined(__SANITIZE_ADDRESS__) && !TOVREN_HAS_ASAN
  // The sanitizer's allocator ends the program itself on an impossible size.
  EXPECT_EXIT(
      {
        report_runtime_failures();
        volatile std::size_t size = std::size_t{1} << 62;
        void* volatile huge = ::operator new(size);
        static_cast<void>(huge);
      },
      testing::ExitedWithCode(1), "^tovren: out of memory\n$");
#endif
}

}  // namespace
}  // namespace tovren
