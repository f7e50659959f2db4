#include <gtest/gtest.h>

#include "platform/directory.h"

#ifndef _WIN32
#include <sys/resource.h>

#include "platform/testing/descriptor_limit.h"
#endif

namespace tovren {
namespace {

#ifndef _WIN32
rlimit descriptor_limits() {
  rlimit limit{};
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  return limit;
}

// A deep walk holds many directories open at once: a soft limit left below
// the hard one starves it for nothing.
TEST(DescriptorBudget, StartUpRaisesTheSoftLimitToTheHardOne) {
  const rlimit found = descriptor_limits();
  ASSERT_GT(found.rlim_max, 2u) << "no room below the hard limit to lower the soft one into";
  const rlim_t cases[] = {found.rlim_max > 128 ? 64 : found.rlim_max / 2, found.rlim_max - 1,
                          found.rlim_max};
  for (const rlim_t soft : cases) {
    const LowDescriptorLimit lowered(soft);
    ASSERT_EQ(descriptor_limits().rlim_cur, soft) << "the soft limit could not be lowered";
    budget_directory_descriptors();
    const rlimit now = descriptor_limits();
    EXPECT_EQ(now.rlim_cur, found.rlim_max) << "soft limit lowered to " << soft;
    EXPECT_EQ(now.rlim_max, found.rlim_max) << "soft limit lowered to " << soft;
  }
}
#endif

}  // namespace
}  // namespace tovren
