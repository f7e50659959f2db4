#include "platform/descriptor_table.h"

namespace tovren {

// The system's own call; false where it has none.
bool detach_descriptor_table();

namespace {

char shared_table;
thread_local char own_table;
thread_local bool has_own_table = false;

}  // namespace

bool use_own_descriptor_table() {
  if (!has_own_table) has_own_table = detach_descriptor_table();
  return has_own_table;
}

const void* descriptor_table_mark() {
  return has_own_table ? &own_table : &shared_table;
}

}  // namespace tovren
