#include "platform/failure.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/standard_streams.h"

namespace tovren {

[[noreturn]] void fail(std::string_view report, int status) {
  static std::atomic_flag reported = ATOMIC_FLAG_INIT;
  if (reported.test_and_set()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::string line = "tovren: ";
  line.append(report);
  line.push_back('\n');
  write_all(OutputStream::error, line);
  terminate_process(status);
}

}  // namespace tovren
