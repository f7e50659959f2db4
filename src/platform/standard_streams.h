// The process's standard streams: set-up, terminal detection, whole writes,
// raw reads, and ending the process.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tovren {

/// The two output streams the program writes.
enum class OutputStream { output, error };

/// Makes a failed write (a closed pipe, output past the file size limit) an
/// error to report rather than a signal that kills the process, and gives
/// closed standard streams a harmless stand-in, so that no directory opened
/// later can take their place. A closed standard input still reads as a
/// failure. Returns false when standard output itself is closed.
bool prepare_standard_streams();

/// True when standard output is an interactive terminal or console.
bool stdout_is_terminal();

/// True when standard input is an interactive terminal or console, which
/// echoes what is typed.
bool stdin_is_terminal();

/// Writes all of `bytes` to `stream` as one message, retrying short and
/// interrupted writes. Returns 0 or an error number of <cerrno>.
int write_all(OutputStream stream, std::string_view bytes);

/// Reads what standard input has, at most `buffer.size()` bytes of UTF-8,
/// blocking until there is some. Returns the count, 0 at end of input, or -1
/// with `error` set to an error number of <cerrno>.
long read_standard_input(std::span<char> buffer, int& error);

/// True when a read of standard input would return at once: something was
/// typed or piped ahead and waits.
bool standard_input_waiting();

/// When the process is ended from outside (an interrupt, a hang-up, a
/// request to terminate), writes `last_words` to standard output in one
/// write, after the writes already under way and with no other after it,
/// then lets the signal end the process as it would have. `last_words` must
/// stay valid for the whole run. A signal the program was started with
/// ignored stays ignored.
void write_when_ended_from_outside(std::string_view last_words);

/// Where standard output is a terminal: keeps a write of it from waiting for
/// ever on a terminal that dropped its output (as Ctrl-C does) without
/// telling the writer. Called once, before output is written from threads.
void watch_terminal_writes();

/// After a read of standard input that gave nothing: false when that was
/// the end-of-input key typed at a terminal or console, after which typing
/// goes on; true when the input has ended for good (a pipe or file at its
/// end, a terminal that has gone away).
bool standard_input_ends_for_good();

/// The text of an error number of <cerrno>.
std::string_view error_text(int error);

/// Ends the process at once with `status`, without running destructors:
/// worker threads may still be running when a write fails.
[[noreturn]] void terminate_process(int status);

}  // namespace tovren
