// How the process ends: from outside (a signal, a console control event),
// when the reader of its output has gone, and at once with a status.
#pragma once

#include <string_view>

namespace tovren {

/// When the process is ended from outside (an interrupt, a hang-up, a
/// request to terminate, a closed console window), writes `last_words` to
/// standard output in one write, after the writes already under way and
/// with no other after it, then lets the ending go on as it would have. On
/// a Windows console a line that a prompt left open is ended with them,
/// since no shell there ends it. `last_words` must stay valid for the whole run.
/// A signal the program was started with ignored stays ignored.
void write_when_ended_from_outside(std::string_view last_words);

/// Where standard output is a terminal: keeps a write of it from waiting for
/// ever on a terminal that dropped its output (as Ctrl-C does) without
/// telling the writer. Called once, before output is written from threads.
void watch_terminal_writes();

/// Ends the process silently, as a closed pipe ends grep or find: where the
/// system has signals, by SIGPIPE; on Windows with status
/// `kClosedReaderStatus`.
[[noreturn]] void end_for_closed_reader();

/// The status that ends the process on Windows when its reader has gone:
/// what a POSIX shell shows for SIGPIPE, so that scripts read it alike.
inline constexpr int kClosedReaderStatus = 141;

/// Ends the process at once with `status`, without running destructors:
/// worker threads may still be running when a write fails.
[[noreturn]] void terminate_process(int status);

}  // namespace tovren
