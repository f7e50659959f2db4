// Tovren: finds files and folders whose folded name holds a folded keyword.

#include <cerrno>

#include "console/output.h"
#include "control/run_flags.h"
#include "platform/standard_streams.h"
#include "session/session_driver.h"

int main() {
  if (!tovren::prepare_standard_streams()) tovren::fail(tovren::write_failure_report(EBADF));
  tovren::configure_output();
  tovren::start_up();
  tovren::RunFlags flags;
  for (;;) tovren::run_session(flags);
}
