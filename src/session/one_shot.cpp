#include "session/one_shot.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "console/path_display.h"
#include "platform/failure.h"
#include "platform/file_status.h"
#include "platform/standard_streams.h"
#include "search/listing_cache.h"
#include "search/traversal.h"
#include "session/printed_search.h"
#include "session/prompts.h"
#include "session/session.h"
#include "text/fold_name.h"
#include "text/utf8.h"

namespace tovren {

namespace {

// `error` is the system's reason, or 0 where it gave none.
[[noreturn]] void fail_unreadable(const std::string& folder, int error) {
  fail("cannot read folder: " + shown_in_report(folder) + ": " +
           (error != 0 ? std::string(error_text(error)) : "its listing failed"),
       2);
}

}  // namespace

void refuse_unsearchable_operands(const Arguments& arguments) {
  const std::string& folder = arguments.folder;
  // What the keyword prompt refuses; folded, the bad bytes would vanish and
  // leave a keyword that matches more than was asked for.
  if (!is_valid_utf8(arguments.keyword)) {
    fail(std::string(kKeywordReportContext) + ": not valid UTF-8", 2);
  }
  // A folder that cannot be listed would otherwise read as "nothing matched".
  // Only a path that names no folder at all is "not a folder": for any other
  // refusal (a parent one may not enter, a loop of links) the system's reason
  // says more.
  const int error = listing_refusal(folder);
  if (error == ENOENT || error == ENOTDIR || (error == 0 && !is_directory(folder))) {
    fail("not a folder: " + shown_in_report(folder), 2);
  }
  if (error != 0) fail_unreadable(folder, error);
}

int Session::run_one_shot(const Arguments& arguments) {
  const std::string& folder = arguments.folder;
  const DepthLevel level = choose_depth_level(folder, cache_);
  // Nothing is asked twice after this: what the depth decision listed
  // serves the search, and nothing the search lists is worth keeping.
  cache_.stop_keeping();
  const MatchLineForm form{.line_end = arguments.print0 ? '\0' : '\n', .exact_bytes = true};
  bool listed_whole = false;
  const std::uint64_t total = print_matches(folder, level, fold_name(arguments.keyword), flags_,
                                            cache_, form, &listed_whole);
  // A listing that failed, even at its first read, must not pass for an
  // empty folder, nor what it gave for all there is.
  if (!listed_whole) fail_unreadable(folder, listing_refusal(folder));
  return total > 0 ? 0 : 1;
}

}  // namespace tovren
