#include "platform/descriptor_table.h"

#include <atomic>

namespace tovren {

// The system's own call; false where it has none.
bool detach_descriptor_table();

namespace {

// Counted, not an address: a thread that ends leaves its address to the
// next one made.
std::atomic<std::uint64_t> tables_made{0};
thread_local std::uint64_t own_table = 0;  // 0 while the thread shares the process's
thread_local bool asked = false;           // the system, once per thread

}  // namespace

bool use_own_descriptor_table() {
  if (!asked) {
    asked = true;
    if (detach_descriptor_table())
      own_table = tables_made.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return own_table != 0;
}

std::uint64_t descriptor_table_mark() {
  return own_table;
}

}  // namespace tovren
