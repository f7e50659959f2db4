/*
 * Prepares the process for its first search through one fixed sequence of calls, with
 * `interactive` deciding which of them print and which check operands. The cache budget is read
 * early and only carried through to the return value.
 */
#include "session/start_up.h"

#include <string>

#include "console/banner.h"
#include "console/output.h"
#include "console/styled_text.h"
#include "control/worker_pool.h"
#include "platform/directory.h"
#include "platform/memory_limit.h"
#include "session/cache_budget.h"
#include "session/one_shot.h"

namespace tovren {

std::size_t start_up(const Arguments& arguments) {
  const bool interactive = arguments.command == Command::interactive;
  fit_memory_to_limit();
  budget_directory_descriptors();
  const std::size_t budget = cache_budget();
  // Operands are checked before output and the pool are configured, so a refused run gets no
  // further.
  if (!interactive) refuse_unsearchable_operands(arguments);
  configure_output();
  if (interactive) {
    print_line(bold_blue(banner_text()));
    print_line(bold_blue("\U0001F50D Developed by KAVELO"));
  }
  const WorkerPoolSize pool = configure_worker_pool();
  if (interactive) {
    // Reports the pool's own figures, so it has to follow `configure_worker_pool()`.
    write_message("\U0001F680 CPU logic threads: " + std::to_string(pool.processors) + ", set " +
                  std::to_string(pool.threads) + " threads to process\n");
  }
  return budget;
}

}  // namespace tovren
