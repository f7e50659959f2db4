#include "search/matcher.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/thread_spare.h"
#include "text/fold_name.h"
#include "text/fold_signature.h"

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

struct FoldedName;

// Fold and compare; the buffer is per thread, so an entry costs no
// allocation once it has grown. Every name holds the empty keyword, and most
// names show by their signature that they cannot hold another: neither is
// folded.
void examine(const MatchContext& context, const WalkEntry& entry) {
  if (context.keyword.empty()) {
    context.on_hit(entry);
    return;
  }
  if (!may_hold(name_signature(entry.name), context.keyword_signature)) return;
  std::string& folded = thread_buffer<std::string, FoldedName>();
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
