/*
 * Lays names out as a grid filled column by column: one pass escapes and measures them, and the
 * widest sets the width of every column.
 */
#include "terminal/candidate_list.h"

#include <algorithm>

#include "console/path_display.h"

namespace tovren {

std::string candidate_list(const std::vector<std::string>& names, std::size_t columns,
                           const std::function<std::size_t(std::string_view)>& shown_width) {
  constexpr std::size_t kGap = 2;
  std::vector<std::string> shown(names.size());
  std::vector<std::size_t> widths(names.size());
  std::size_t widest = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    append_display_path(shown[i], names[i], true);
    widths[i] = shown_width(shown[i]);
    widest = std::max(widest, widths[i]);
  }
  // The last column needs no gap, hence `columns + kGap`: with a widest name of 5, 19 columns give
  // 21 / 7 = 3 names a line, 18 give 2.
  const std::size_t per_line = std::max<std::size_t>(1, (columns + kGap) / (widest + kGap));
  const std::size_t rows = (names.size() + per_line - 1) / per_line;
  std::string out;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t i = row; i < names.size(); i += rows) {
      out.append(shown[i]);
      // Pads by terminal columns, not bytes; the last name of a line gets no padding.
      if (i + rows < names.size()) out.append(widest + kGap - widths[i], ' ');
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace tovren
