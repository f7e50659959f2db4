// Line editing at a terminal's prompts.
#pragma once

#include <string>
#include <string_view>

#include "terminal/line_reader.h"

namespace tovren {

/// The earlier answers that Up and Down go through: one list per prompt.
enum class AnswerHistory { folders, keywords };

/// True when the prompts edit their lines here: standard input and output
/// are both terminals and this system has an editor for them (on Windows the
/// console edits lines itself). Decided once.
bool line_editing_available();

/// Shows `prompt` (rendered text, no line break) and reads one line that the
/// user edits: Left and Right, Home and End, Backspace anywhere, Up and Down
/// through `history`, and for the folders Tab to complete a folder name.
/// The line is given without its terminator and joins `history` unless it
/// is blank; the history keeps every answer of the run, and nothing is kept
/// on disk. A signal that ends the program puts the terminal back first and
/// then ends only this process; one the program was started with ignored
/// or blocked stays so; a stop, and a read that a signal interrupted, keep the
/// line. On `failed`, `error` holds the system's error number.
ReadStatus edit_line(std::string_view prompt, AnswerHistory history, std::string& line, int& error);

}  // namespace tovren
