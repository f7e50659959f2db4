// Which descriptor table a thread opens its descriptors in.
#pragma once

#include <cstdint>

namespace tovren {

/// Gives the calling thread a descriptor table of its own, a copy of the
/// process's: opening and closing on it then takes no lock that every other
/// thread meets on, which in a walk of many small folders costs more than
/// the calls themselves. A descriptor it opens from then on is valid on it
/// alone. False where the system has no such thing; the thread then goes on
/// sharing the process's table.
bool use_own_descriptor_table();

/// A mark of the calling thread's descriptor table, equal on threads that
/// share one and never given to another table, also once a thread has
/// ended: a descriptor is valid where the mark is the one it was opened
/// under. 0 is the process's own table.
std::uint64_t descriptor_table_mark();

}  // namespace tovren
