#include "search/matcher.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "text/fold_name.h"

namespace tovren {
namespace {

void sleep_while_paused() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMilliseconds));
}

// glibc's memmem builds a shift table on every call, which costs more than
// the search itself in names this short.
bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Fold and compare; the buffer is per thread, so an entry costs no
// allocation once it has grown.
void examine(const MatchContext& context, const WalkEntry& entry) {
  thread_local std::string folded;
  fold_name_into(entry.name, folded);
  merge_sigma_forms(folded);
  if (contains(folded, context.keyword)) context.on_hit(entry);
}

}  // namespace

bool match_entry(const MatchContext& context, const WalkEntry& entry) {
  while (context.flags.paused.load()) {
    if (context.flags.stopped.load()) return false;
    sleep_while_paused();
  }
  if (context.flags.stopped.load()) return false;
  examine(context, entry);
  return true;
}

}  // namespace tovren
