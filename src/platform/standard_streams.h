// The process's standard streams: set-up, terminal detection, whole writes
// and raw reads. How the process ends is in process_ending.h.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tovren {

/// The two output streams the program writes.
enum class OutputStream { output, error };

/// Makes a failed write (a closed pipe, output past the file size limit) an
/// error that the writer decides about rather than a signal that kills the
/// process at once (a closed pipe still ends it silently, through
/// `end_for_closed_reader`, once the writer has seen the error), and gives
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
/// with `error` set to an error number of <cerrno>. On Windows a console's
/// lines come as a pipe's would, and piped or redirected input is given
/// without a byte-order mark, decoded where it is UTF-16.
long read_standard_input(std::span<char> buffer, int& error);

/// True when a read of standard input would return at once: something was
/// typed or piped ahead and waits.
bool standard_input_waiting();

/// True when standard input is a pipe or a file that has ended with nothing
/// left to read: no further line can come. False where that cannot be
/// known without reading.
bool standard_input_has_ended();

/// After a read of standard input that gave nothing: false when that was
/// the end-of-input key typed at a terminal or console, after which typing
/// goes on; true when the input has ended for good (a pipe or file at its
/// end, a terminal that has gone away).
bool standard_input_ends_for_good();

/// The text of an error number of <cerrno>.
std::string_view error_text(int error);

}  // namespace tovren
