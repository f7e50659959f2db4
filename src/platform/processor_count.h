// The number of logical processors, kept apart so another platform can
// replace the system query.
#pragma once

#include <cstddef>

namespace tovren {

/// The logical processors this process may run on (on Linux, the CPUs of its
/// affinity mask); at least 1.
std::size_t logical_processor_count();

}  // namespace tovren
