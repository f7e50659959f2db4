// What the ending gate needs of the system; each back end provides it. All
// of it may be called from a signal's handler.
#pragma once

#include <string_view>

namespace tovren::gate_system {

/// Never returns: the thread waits for the end that is under way.
[[noreturn]] void wait_for_the_end();

/// Notes the calling thread as the one now writing standard output, for the
/// watch that wakes a write left waiting.
void note_writer();

/// Milliseconds of a clock that only goes forward.
long long monotonic_milliseconds();

void sleep_a_millisecond();

/// Waits at most `milliseconds` until standard output can take a write;
/// false when it cannot.
bool wait_for_room(long milliseconds);

/// One write of `bytes` to standard output, whatever becomes of it.
void write_once(std::string_view bytes);

}  // namespace tovren::gate_system
