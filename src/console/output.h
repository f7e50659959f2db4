// Standard output: every message in one piece under one lock, and match
// lines gathered per thread into large writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/styled_text.h"

namespace tovren {

/// Writes `bytes` to standard output as one piece under the output lock,
/// after any match lines still gathered and before any not yet begun.
/// Returns 0 or the system's error.
int try_write_message(std::string_view bytes);

/// As `try_write_message`, but a failure ends the program as
/// `fail_to_write` does.
void write_message(std::string_view bytes);

/// Styled line: the rendering of `value` and one LF, in one write.
void print_line(const StyledText& value);

/// Styled line for threads that must not end the program themselves.
int try_print_line(const StyledText& value);

/// Styled prompt: the rendering of `value`, written at once, no line break.
void print_prompt(const StyledText& value);

class LineBuffer;

/// One match line, built in place at the end of the calling thread's own
/// buffer of match lines, which no other worker writes to. Once ended, it is
/// written at once on a terminal; otherwise it goes out with the rest of
/// the buffer, in one write, once the buffer has filled or its oldest line
/// has waited 100 ms. A line is never split, and one not ended is dropped.
class MatchLine {
 public:
  /// Begins a line; at most one at a time per thread.
  MatchLine();
  MatchLine(const MatchLine&) = delete;
  MatchLine& operator=(const MatchLine&) = delete;
  ~MatchLine();

  /// Where the line's bytes are appended, its terminator included.
  std::string& text() { return text_; }

  /// Ends the line. A failed write ends the program as `fail_to_write` does.
  void end();

 private:
  LineBuffer& buffer_;
  std::string& text_;
  std::size_t start_;
  bool ended_ = false;
};

/// Hands over one finished match line (LF included), as `MatchLine` does.
void print_match_line(std::string_view line);

/// Writes out the match lines every thread has gathered, in the order each
/// thread gathered them.
void flush_match_lines();

/// Decides, once, whether match lines are gathered (standard output is not
/// a terminal), and on a terminal has an ending from outside reset the
/// colour first where it is on (and end a prompt's open line where no shell
/// will). Called at start-up before any thread
/// prints.
void configure_output();

/// Ends the program after a failed write of standard output with error
/// `error`: silently, as grep does, when the reader has gone; otherwise with
/// the report `context` followed by `write_failure_report(error)`.
[[noreturn]] void fail_to_write(int error, std::string_view context = {});

/// Report text for a failed write of standard output with error `error`.
std::string write_failure_report(int error);

}  // namespace tovren
