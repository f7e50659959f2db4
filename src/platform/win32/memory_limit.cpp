#include "platform/memory_limit.h"

namespace tovren {

void fit_memory_to_limit() {
  // A job object's memory limit counts what is committed, not what a pool
  // reserves: nothing to fit.
}

}  // namespace tovren
