#include "session/match_printer.h"

#include <string>

#include "console/output.h"
#include "console/path_display.h"
#include "console/styled_text.h"
#include "platform/path.h"
#include "platform/thread_spare.h"

namespace tovren {

namespace {

struct LineBuffers {
  StyledText styled = cyan("");
  std::string line;
};

}  // namespace

void MatchPrinter::operator()(const WalkEntry& hit) {
  // Buffers are per thread, so a hit costs no allocation once they have grown.
  LineBuffers& buffers = thread_buffer<LineBuffers>();
  StyledText& styled = buffers.styled;
  std::string& line = buffers.line;
  // Shown piece by piece, without the full path as a copy of its own: the
  // pieces meet at a separator, so no character is split between them.
  styled.text.clear();
  append_path(styled.text, hit.parent, form_);
  if (needs_separator(hit.parent)) styled.text.push_back(kPathSeparator);
  append_path(styled.text, hit.name, form_);
  line.clear();
  render_into(styled, line);
  line.push_back(terminator_);
  print_match_line(line);
  count_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace tovren
