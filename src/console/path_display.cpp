#include "console/path_display.h"

#include <cstdio>

#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace tovren {
namespace {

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
  return cp != '\t' && is_control_or_format(cp);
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
