// Living within a limit on the process's memory.
#pragma once

namespace tovren {

/// Under a limit on the address space, has the C library share its memory
/// pools among threads rather than reserve one for each, which alone would
/// take more than most such limits allow; with no limit, has each pool grow
/// by a few MiB at a time. Called once at start-up, before any other thread
/// exists.
void fit_memory_to_limit();

}  // namespace tovren
