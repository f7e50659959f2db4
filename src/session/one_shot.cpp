#include "session/one_shot.h"

#include <string>

#include "console/output.h"
#include "console/path_display.h"
#include "control/run_flags.h"
#include "control/worker_pool.h"
#include "platform/failure.h"
#include "platform/file_status.h"
#include "platform/standard_streams.h"
#include "search/traversal.h"
#include "session/match_printer.h"
#include "text/fold_name.h"

namespace tovren {

void run_one_shot(const Arguments& arguments) {
  const std::string& folder = arguments.folder;
  if (!is_directory(folder)) {
    // Escaped, so that the report stays one line whatever the name holds.
    std::string shown;
    append_display_path(shown, folder, true);
    fail("not a folder: " + shown, 2);
  }
  configure_output();
  configure_worker_pool();

  RunFlags flags;
  const unsigned depth_level = choose_depth_level(folder);
  std::string keyword = fold_name(arguments.keyword);
  merge_sigma_forms(keyword);
  MatchPrinter printer(stdout_is_terminal(), arguments.print0 ? '\0' : '\n');
  const MatchContext context{std::move(keyword), flags, printer};
  search_tree(folder, depth_level, context);
  flush_match_lines();
  // Pool workers and the output thread still run: end without unwinding.
  terminate_process(printer.count() > 0 ? 0 : 1);
}

}  // namespace tovren
