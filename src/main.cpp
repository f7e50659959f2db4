// Tovren: finds files and folders whose folded name holds a folded keyword.

#include <cerrno>
#include <cstddef>

#include "console/output.h"
#include "platform/directory.h"
#include "platform/failure.h"
#include "platform/memory_limit.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"
#include "session/arguments.h"
#include "session/cache_budget.h"
#include "session/one_shot.h"
#include "session/session.h"
#include "session/session_driver.h"

int main(int argc, char** argv) {
  tovren::report_runtime_failures();
  if (!tovren::prepare_standard_streams()) tovren::fail(tovren::write_failure_report(EBADF));
  const tovren::Arguments arguments =
      tovren::parse_arguments(tovren::program_arguments(argc, argv));
  if (arguments.command != tovren::Command::interactive &&
      arguments.command != tovren::Command::one_shot) {
    return tovren::run_informational(arguments);
  }
  // Both forms search: the process is fitted to its limits before any
  // other thread exists.
  tovren::fit_memory_to_limit();
  tovren::budget_directory_descriptors();
  const std::size_t cache_budget = tovren::cache_budget();
  if (arguments.command == tovren::Command::one_shot) {
    tovren::run_one_shot(arguments, cache_budget);
  }
  tovren::configure_output();
  tovren::start_up();
  tovren::Session session(cache_budget);
  session.run();
}
