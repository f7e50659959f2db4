// The thread the ending gate last saw writing standard output, which the
// watch on terminal writes wakes when its write is left waiting.
#pragma once

#include <pthread.h>

namespace tovren::gate_system {

/// The thread that last noted itself as the writer of standard output.
pthread_t noted_writer();

}  // namespace tovren::gate_system
