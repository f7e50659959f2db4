#include "platform/processor_count.h"

#include <unistd.h>

namespace tovren {

// Systems with no affinity query the count of processors online.
std::size_t logical_processor_count() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace tovren
