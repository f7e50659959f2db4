#include "session/one_shot.h"

#include <string>

#include "console/output.h"
#include "console/path_display.h"
#include "control/run_flags.h"
#include "control/worker_pool.h"
#include "platform/failure.h"
#include "platform/file_status.h"
#include "platform/standard_streams.h"
#include "search/listing_cache.h"
#include "search/traversal.h"
#include "session/printed_search.h"
#include "text/fold_name.h"

namespace tovren {

void run_one_shot(const Arguments& arguments, std::size_t cache_budget) {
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
  ListingCache cache(cache_budget);
  const DepthLevel level = choose_depth_level(folder, cache);
  const std::uint64_t total = print_matches(folder, level, fold_name(arguments.keyword), flags,
                                            cache, arguments.print0 ? '\0' : '\n');
  // Pool workers and the output thread still run: end without unwinding.
  terminate_process(total > 0 ? 0 : 1);
}

}  // namespace tovren
