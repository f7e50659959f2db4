// The keyboard control listener of a running search.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "console/styled_text.h"
#include "control/run_flags.h"
#include "terminal/line_reader.h"

namespace tovren {

/// What the session and its listener share. The lock orders the listener's
/// decision about each line it reads against the end of the search, so a
/// line is either a command or the Enter that ends the wait, never both and
/// never neither.
struct ListenerHandOver {
  /// Takes in the lines already waiting on `input`, so that the listener
  /// about to start treats them as its first commands.
  explicit ListenerHandOver(LineReader& input) : lines_ahead(input.take_waiting_lines()) {}

  std::mutex lock;
  /// Whole lines typed or piped ahead of the search: commands, however fast
  /// the search ends.
  std::size_t lines_ahead;
  /// Non-zero: a console write failed and ended the listener.
  int write_error = 0;
};

/// Body of the listener thread: reads lines from `input` and turns "p", "r"
/// and "s" into flag changes and their messages while `active` is set. Ends
/// on "s", on the first line read once `active` is clear (the Enter after a
/// search), at the end of input or a failed read (resuming a paused search,
/// which nothing could resume any more), or on a failed write. The
/// end-of-input key at a terminal or console is an empty line.
void control_listener(RunFlags& flags, LineReader& input, ListenerHandOver& hand_over);

/// The end of a search: prints `summary`, then `final_line`, and clears
/// `active`, as one step as far as the listener can tell. A message the
/// listener has begun, "s"'s above all, comes before the summary, and every
/// line it reads afterwards ends its wait. A failed write ends the program.
void end_search(RunFlags& flags, ListenerHandOver& hand_over, std::string_view summary,
                const StyledText& final_line);

}  // namespace tovren
