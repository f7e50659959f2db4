#include "platform/processor_count.h"

#include <windows.h>

namespace tovren {

std::size_t logical_processor_count() {
  // The logical processors of the processor group the process runs in.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<std::size_t>(info.dwNumberOfProcessors) : 1;
}

}  // namespace tovren
