// The one-shot form: one search, its matching paths alone.
#pragma once

#include <cstddef>

#include "session/arguments.h"

namespace tovren {

/// Searches `arguments.folder` for `arguments.keyword` as a session would,
/// with no banner, prompt, header, summary or keyboard listener, and prints
/// each matching path, ended as `arguments.print0` says: on a terminal
/// escaped, elsewhere as the exact bytes of the name. Ends the program:
/// status 0 when something matched, 1 when nothing did, 2 (with a report)
/// when the keyword is not valid UTF-8 or the folder is not a folder that
/// can be listed; a failed write ends it as everywhere.
/// Its listings are kept for its one search only, within `cache_budget`
/// bytes: what the depth decision listed serves the search.
[[noreturn]] void run_one_shot(const Arguments& arguments, std::size_t cache_budget);

}  // namespace tovren
