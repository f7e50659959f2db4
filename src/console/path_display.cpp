#include "console/path_display.h"

#include <cstdio>

#include "search/utf8.h"

namespace tovren {
namespace {

struct Range {
  char32_t first, last;
};

// C1 controls, format characters (General Category Cf, Unicode 16.0, the
// bidirectional controls among them) and the line and paragraph separators;
// sorted, for a binary search.
constexpr Range kUnsafeAbove7F[] = {
    {0x0080, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2},
    {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
    {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool needs_no_work(std::string_view path, bool escape_controls) {
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return false;
    if (escape_controls && (b < 0x20 || b == 0x7F) && b != '\t') return false;
  }
  return true;
}

void append_escape(std::string& out, char32_t cp) {
  char text[16];
  const int n = cp < 0x80 ? std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(cp))
                          : std::snprintf(text, sizeof text, "\\u{%X}", static_cast<unsigned>(cp));
  out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

bool is_terminal_unsafe(char32_t cp) {
  if (cp < 0x80) return (cp < 0x20 && cp != '\t') || cp == 0x7F;
  std::size_t low = 0, high = std::size(kUnsafeAbove7F);
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (cp < kUnsafeAbove7F[mid].first) {
      high = mid;
    } else if (cp > kUnsafeAbove7F[mid].last) {
      low = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

void append_display_path(std::string& out, std::string_view path, bool escape_controls) {
  if (needs_no_work(path, escape_controls)) {
    out.append(path);
    return;
  }
  std::size_t pos = 0;
  while (pos < path.size()) {
    const Utf8Step step = decode_utf8(path, pos);
    if (escape_controls && step.valid && is_terminal_unsafe(step.code_point)) {
      append_escape(out, step.code_point);
    } else if (step.valid) {
      out.append(path.substr(pos, step.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    pos += step.length;
  }
}

}  // namespace tovren
