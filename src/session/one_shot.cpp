#include "session/one_shot.h"

#include <cerrno>
#include <string>

#include "console/output.h"
#include "console/path_display.h"
#include "control/run_flags.h"
#include "control/worker_pool.h"
#include "platform/failure.h"
#include "platform/file_status.h"
#include "platform/process_ending.h"
#include "platform/standard_streams.h"
#include "search/listing_cache.h"
#include "search/traversal.h"
#include "session/printed_search.h"
#include "text/fold_name.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// Escaped, so that a report stays one line whatever the name holds.
std::string shown(const std::string& folder) {
  std::string text;
  append_display_path(text, folder, true);
  return text;
}

}  // namespace

void run_one_shot(const Arguments& arguments, std::size_t cache_budget) {
  const std::string& folder = arguments.folder;
  // What the keyword prompt refuses; folded, the bad bytes would vanish and
  // leave a keyword that matches more than was asked for.
  if (!is_valid_utf8(arguments.keyword)) fail("Error keyword input: not valid UTF-8", 2);
  // A folder that cannot be listed would otherwise read as "nothing matched".
  // Only a path that names no folder at all is "not a folder": for any other
  // refusal (a parent one may not enter, a loop of links) the system's reason
  // says more.
  const int error = listing_refusal(folder);
  if (error == ENOENT || error == ENOTDIR || (error == 0 && !is_directory(folder))) {
    fail("not a folder: " + shown(folder), 2);
  }
  if (error != 0) {
    fail("cannot read folder: " + shown(folder) + ": " + std::string(error_text(error)), 2);
  }
  configure_output();
  configure_worker_pool();

  RunFlags flags;
  ListingCache cache(cache_budget);
  const DepthLevel level = choose_depth_level(folder, cache);
  // Nothing is asked twice after this: what the depth decision listed
  // serves the search, and nothing the search lists is worth keeping.
  cache.stop_keeping();
  bool listed_whole = false;
  const std::uint64_t total =
      print_matches(folder, level, fold_name(arguments.keyword), flags, cache,
                    arguments.print0 ? '\0' : '\n', true, &listed_whole);
  // A listing that failed, even at its first read, must not pass for an
  // empty folder, nor what it gave for all there is.
  if (!listed_whole) {
    const int error = listing_refusal(folder);
    fail("cannot read folder: " + shown(folder) + ": " +
             (error != 0 ? std::string(error_text(error)) : "its listing failed"),
         2);
  }
  // Pool workers and the output thread still run: end without unwinding.
  terminate_process(total > 0 ? 0 : 1);
}

}  // namespace tovren
