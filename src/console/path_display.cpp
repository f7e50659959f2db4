#include "console/path_display.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// True when `path` can be shown as it is: valid UTF-8 and, on a terminal,
// free of control characters. Checked a word at a time, since paths deep in
// a tree run to thousands of bytes.
bool needs_no_work(std::string_view path, bool escape_controls) {
  if (!escape_controls) return is_valid_utf8(path);
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t pos = 0;
  while (pos + 8 <= path.size()) {
    std::uint64_t word;
    std::memcpy(&word, path.data() + pos, sizeof word);
    // Any byte of 0x80 or more, below 0x20, or DEL: look closer below.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
    const std::uint64_t del = word ^ (kOnes * 0x7F);
    if (((word | below_space | ((del - kOnes) & ~del)) & kHighBits) != 0) break;
    pos += 8;
  }
  for (; pos < path.size(); ++pos) {
    const auto b = static_cast<unsigned char>(path[pos]);
    if (b >= 0x80) return false;
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

void append_escape(std::string& out, char32_t cp) {
  // A raw tab moves the cursor to wherever the terminal's tab stops are.
  if (cp == '\t') {
    out.append("\\t");
    return;
  }
  char text[16];
  const int n = cp < 0x80 ? std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(cp))
                          : std::snprintf(text, sizeof text, "\\u{%X}", static_cast<unsigned>(cp));
  out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

bool is_terminal_unsafe(char32_t cp) {
  return is_control_or_format(cp);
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
