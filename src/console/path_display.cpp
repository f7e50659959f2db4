#include "console/path_display.h"

#include <cstdio>

#include "platform/path.h"
#include "text/unicode_properties.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// True when `path` can be shown as it is: valid UTF-8 and, on a terminal,
// plain ASCII without controls. Paths deep in a tree run to thousands of
// bytes, so both are checked a word at a time.
bool shows_unchanged(std::string_view path, bool escape_controls) {
  if (!escape_controls) return is_valid_utf8(path);
  return printable_ascii_run_length(path) == path.size();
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
  if (shows_unchanged(path, escape_controls)) {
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
      // A Windows name's lone surrogate, kept as its three bytes, is one
      // character of the name; elsewhere they are three bytes that are not
      // UTF-8, shown as they always were.
      if (kNamesAreUtf16 && encoded_surrogate_at(path, pos) != 0) pos += 2;
    }
    pos += step.length;
  }
}

std::string shown_in_report(std::string_view value) {
  std::string shown;
  append_display_path(shown, value, true);
  return shown;
}

void append_path(std::string& out, std::string_view path, PathForm form) {
  if (form == PathForm::bytes) {
    out.append(path);
  } else {
    append_display_path(out, path, form == PathForm::terminal);
  }
}

void append_path(std::string& out, std::string_view path, PathForm form, TextTraits traits) {
  const bool unchanged = form == PathForm::bytes ||
                         (form == PathForm::terminal ? traits.printable_ascii : traits.utf8);
  if (unchanged) {
    out.append(path);
  } else {
    append_path(out, path, form);
  }
}

}  // namespace tovren
