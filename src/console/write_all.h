// Raw writes to the standard streams, kept apart so another platform can
// replace them.
#pragma once

#include <string_view>

namespace tovren {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

/// Writes all of `bytes` to stream `fd`, retrying short and interrupted
/// writes. Returns 0 or the system's error number.
int write_all(int fd, std::string_view bytes);

/// Ends the process at once with `status`, without running destructors:
/// worker threads may still be running when a write fails.
[[noreturn]] void terminate_process(int status);

/// Makes a failed write to a closed pipe or past the file size limit an
/// error to report rather than a signal that kills the process, and gives standard input and standard
/// error a harmless stand-in when they were closed, so that no directory
/// opened later can take their numbers. Returns false when standard output
/// itself is closed.
bool prepare_standard_streams();

}  // namespace tovren
