/*
 * Checks the banner as a drawing instead of comparing it with a second copy. The text is decoded
 * into a grid of code points, and for each cell without a stroke the outline character is worked
 * out again from the strokes to its left, above it and diagonally between. Separate tests cover
 * what that rule cannot see, such as the number of rows, their widths and blank columns.
 */
#include "console/banner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace tovren {
namespace {

// The outline falls one cell to the right of and below the strokes; the names below tell where a
// cell lies relative to them.
constexpr char32_t kStroke = U'\u2588';
constexpr char32_t kShade = U'\u2591';
constexpr char32_t kRight = U'\u2551';        // ║
constexpr char32_t kUnder = U'\u2550';        // ═
constexpr char32_t kRightTop = U'\u2557';     // ╗
constexpr char32_t kUnderLeft = U'\u255A';    // ╚
constexpr char32_t kInnerCorner = U'\u2554';  // ╔
constexpr char32_t kClosing = U'\u255D';      // ╝

using Grid = std::vector<std::u32string>;

// The rows after the leading line break, decoded; a decoding failure fails
// the calling test.
Grid banner_rows() {
  std::string_view text = banner_text();
  // Drops the leading line break; the text must not be empty here.
  text.remove_prefix(1);
  // Each line break opens another row, so five breaks give six rows, and a trailing break would
  // show up as an empty seventh.
  Grid rows(1);
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\n') {
      rows.emplace_back();
      ++pos;
      continue;
    }
    const Utf8Step step = decode_utf8(text, pos);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(step.valid) << "bad UTF-8 at byte " << pos;
    rows.back().push_back(step.code_point);
    pos += step.length;
  }
  return rows;
}

bool is_stroke(const Grid& grid, int row, int col) {
  // Cells outside the grid count as empty, so callers can ask about neighbours of edge cells. The
  // row is checked before it is indexed.
  if (row < 0 || col < 0 || row >= static_cast<int>(grid.size())) return false;
  if (col >= static_cast<int>(grid[row].size())) return false;
  return grid[row][col] == kStroke;
}

// What the outline rules demand for a cell that holds no stroke.
char32_t demanded(const Grid& grid, int row, int col) {
  const bool left = is_stroke(grid, row, col - 1);
  const bool up = is_stroke(grid, row - 1, col);
  const bool up_left = is_stroke(grid, row - 1, col - 1);
  // Both neighbours must be tested first, or the left-only case would take this cell. In the
  // banner's second row, column 6 has strokes left and above and gets ╔; column 1 has one above
  // but none diagonally and gets ╚; column 9 has only the diagonal one and gets ╝.
  if (left && up) return kInnerCorner;
  if (left) return up_left ? kRight : kRightTop;
  if (up) return up_left ? kUnder : kUnderLeft;
  if (up_left) return kClosing;
  return kShade;
}

TEST(BannerTest, ShapeOfTheText) {
  const std::string_view text = banner_text();
  // Stops the test before the indexing below could run past a shorter text.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], '\n');
  EXPECT_NE(text[1], '\n');
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find(' '), std::string_view::npos);
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(is_valid_utf8(text));

  const Grid rows = banner_rows();
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r + 1;
  }
  // A stroke here would need an outline row beneath it, and the cell-by-cell test only looks at
  // rows that exist.
  EXPECT_EQ(rows[5].find(kStroke), std::u32string::npos) << "the last row is outline only";
}

TEST(BannerTest, OnlyDrawingCharacters) {
  const std::u32string allowed = {kStroke,   kShade,     kRight,       kUnder,
                                  kRightTop, kUnderLeft, kInnerCorner, kClosing};
  const Grid rows = banner_rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // The stream is set back to decimal after the code point, or row and column would print in
      // hex.
      EXPECT_NE(allowed.find(rows[r][c]), std::u32string::npos)
          << "U+" << std::hex << static_cast<unsigned>(rows[r][c]) << std::dec << " at row "
          << r + 1 << ", column " << c + 1;
    }
  }
}

TEST(BannerTest, EveryCellFollowsTheOutlineRules) {
  const Grid rows = banner_rows();
  ASSERT_EQ(rows.size(), 6u);
  int strokes = 0;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
      if (rows[r][c] == kStroke) {
        ++strokes;
        continue;
      }
      // Compared as numbers, so a failure reports code point values.
      EXPECT_EQ(static_cast<unsigned>(rows[r][c]), static_cast<unsigned>(demanded(rows, r, c)))
          << "row " << r + 1 << ", column " << c + 1;
    }
  }
  // Six block letters need far more than a token stroke.
  EXPECT_GT(strokes, 6 * 10);
}

// A column of shade away from any stroke satisfies the outline rules, so surplus padding is caught
// only here.
TEST(BannerTest, NoColumnIsOnlyBackground) {
  const Grid rows = banner_rows();
  ASSERT_FALSE(rows.empty());
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    bool drawn = false;
    for (const std::u32string& row : rows) drawn = drawn || (c < row.size() && row[c] != kShade);
    EXPECT_TRUE(drawn) << "column " << c + 1 << " is blank";
  }
}

}  // namespace
}  // namespace tovren
