// A lowered soft limit on open descriptors, for the unit tests.
#pragma once

#include <sys/resource.h>

namespace tovren {

/// Lowers the soft limit on open descriptors to `soft` and restores the
/// limits it found, however the test ends.
class LowDescriptorLimit {
 public:
  explicit LowDescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &low);
  }
  LowDescriptorLimit(const LowDescriptorLimit&) = delete;
  LowDescriptorLimit& operator=(const LowDescriptorLimit&) = delete;
  ~LowDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  /// The limits as they were before.
  const rlimit& saved() const { return saved_; }

 private:
  rlimit saved_{};
};

}  // namespace tovren
