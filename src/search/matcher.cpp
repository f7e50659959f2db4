#include "search/matcher.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "console/output.h"
#include "console/path_display.h"
#include "console/styled_text.h"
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

// Fold, compare, and print and count a hit. Buffers are per thread, so an
// entry costs no allocation once they have grown.
void examine(const MatchContext& context, const WalkEntry& entry) {
  thread_local std::string folded;
  fold_name_into(entry.name, folded);
  merge_sigma_forms(folded);
  if (!contains(folded, context.keyword)) return;

  thread_local StyledText styled = cyan("");
  thread_local std::string line;
  // Shown piece by piece, without the full path as a copy of its own: the
  // pieces meet at a separator, so no character is split between them.
  styled.text.clear();
  append_display_path(styled.text, entry.parent, context.escape_controls);
  if (needs_separator(entry.parent)) styled.text.push_back(kPathSeparator);
  append_display_path(styled.text, entry.name, context.escape_controls);
  line.clear();
  render_into(styled, line);
  line.push_back('\n');
  print_match_line(line);
  context.match_count->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

bool match_entry(const MatchContext& context, const WalkEntry& entry, PhaseTwo) {
  while (context.paused->load()) {
    if (context.stopped->load()) return true;
    sleep_while_paused();
  }
  if (context.stopped->load()) return true;
  examine(context, entry);
  return false;
}

void match_entry(const MatchContext& context, const WalkEntry& entry) {
  match_entry(context, entry, PhaseTwo{});
}

}  // namespace tovren
