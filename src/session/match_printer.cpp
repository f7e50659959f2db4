#include "session/match_printer.h"

#include <mutex>
#include <string>

#include "console/colour_choice.h"
#include "console/output.h"
#include "console/path_display.h"
#include "console/styled_text.h"
#include "platform/path.h"
#include "platform/thread_spare.h"

namespace tovren {

namespace {

struct StyledBuffer {
  StyledText styled = cyan("");
};

// Appends `hit`'s full path in `form`, piece by piece, without the full
// path as a copy of its own: the pieces meet at a separator, so no
// character is split between them.
void append_full_path(std::string& out, const WalkEntry& hit, PathForm form) {
  append_path(out, hit.parent, form, hit.parent_traits);
  if (needs_separator(hit.parent)) out.push_back(kPathSeparator);
  append_path(out, hit.name, form);
}

std::atomic<unsigned> threads_counting{0};

}  // namespace

MatchPrinter::MatchPrinter(PathForm form, char terminator)
    : form_(form), terminator_(terminator), colour_(colour_enabled()) {}

void MatchPrinter::operator()(const WalkEntry& hit) {
  // Each worker gathers lines of its own: those of the first phase go out
  // before any of the second, as the first ends before the second begins.
  if (hit.phase == Phase::second) std::call_once(first_phase_written_, flush_match_lines);
  MatchLine line;
  std::string& out = line.text();
  if (colour_) {
    // The buffer is per thread, so a hit costs no allocation once it has grown.
    StyledText& styled = thread_buffer<StyledBuffer>().styled;
    styled.text.clear();
    append_full_path(styled.text, hit, form_);
    render_into(styled, out);
  } else {
    append_full_path(out, hit, form_);
  }
  out.push_back(terminator_);
  line.end();
  counts_[own_counter()].value.fetch_add(1, std::memory_order_relaxed);
}

std::size_t MatchPrinter::own_counter() {
  // Trivially destructible: its first use notes nothing for the thread's end.
  thread_local const std::size_t own =
      threads_counting.fetch_add(1, std::memory_order_relaxed) % kCounters;
  return own;
}

std::uint64_t MatchPrinter::count() const {
  std::uint64_t total = 0;
  for (const Counter& counter : counts_) total += counter.value.load(std::memory_order_relaxed);
  return total;
}

}  // namespace tovren
