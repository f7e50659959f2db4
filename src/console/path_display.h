// How a path from the file system is shown.
#pragma once

#include <string>
#include <string_view>

#include "text/text_traits.h"

namespace tovren {

/// Appends `path` as text: bytes that are not valid UTF-8 become U+FFFD,
/// one for the three bytes that keep a lone surrogate of a Windows name.
/// With `escape_controls` (output to a terminal), every character that could
/// drive the terminal or reorder what it shows (C0 and C1 controls, DEL,
/// bidirectional controls, format and line-separator characters) is written
/// as a visible escape instead: \t, \x1B, \u{202E}.
void append_display_path(std::string& out, std::string_view path, bool escape_controls);

/// `value` as a one-line report shows it: as `append_display_path` shows it
/// on a terminal, so that the report stays one line whatever it holds.
std::string shown_in_report(std::string_view value);

/// How a path is written to standard output.
enum class PathForm {
  terminal,  // as `append_display_path` shows it on a terminal
  text,      // as `append_display_path` shows it elsewhere: valid UTF-8
  bytes,     // exactly as the system gave it, for scripts to use again
};

/// Appends `path` in `form`.
void append_path(std::string& out, std::string_view path, PathForm form);

/// As `append_path`, for a `path` of known traits: one they show to need no
/// change is copied with no second look.
void append_path(std::string& out, std::string_view path, PathForm form, TextTraits traits);

/// True for a character `append_display_path` escapes on a terminal.
bool is_terminal_unsafe(char32_t cp);

}  // namespace tovren
