// Tovren: finds files and folders whose folded name holds a folded keyword.

#include <cerrno>

#include "console/output.h"
#include "platform/failure.h"
#include "platform/process_ending.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"
#include "session/arguments.h"
#include "session/session.h"
#include "session/start_up.h"

int main(int argc, char** argv) {
  tovren::report_runtime_failures();
  if (!tovren::prepare_standard_streams()) tovren::fail(tovren::write_failure_report(EBADF));
  const tovren::Arguments arguments =
      tovren::parse_arguments(tovren::program_arguments(argc, argv));
  if (arguments.command == tovren::Command::interactive) {
    tovren::Session session(tovren::start_up(arguments));
    session.run_interactive();
  } else if (arguments.command == tovren::Command::one_shot) {
    tovren::Session session(tovren::start_up(arguments));
    const int status = session.run_one_shot(arguments);
    // Pool workers and the output thread still run: end without unwinding.
    tovren::terminate_process(status);
  } else {
    return tovren::run_informational(arguments);
  }
}
