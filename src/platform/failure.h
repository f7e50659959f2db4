// How the program ends on a failure of its own.
#pragma once

#include <exception>
#include <string_view>

namespace tovren {

/// Ends the program with `status` and the one-line report "tovren: `report`"
/// on standard error. When several threads fail at once, one reports and the
/// others wait for the end that it brings. Allocates nothing, so that it
/// serves when memory has run out.
[[noreturn]] void fail(std::string_view report, int status = 1);

/// As `fail`, with the report "`context`: " and the reason `error` gives.
[[noreturn]] void fail(std::string_view context, const std::exception_ptr& error);

/// Makes the failures that the C++ runtime would end the program with end
/// it through `fail` instead: an exception that leaves a thread or meets a
/// library's noexcept (reported with the context of the innermost
/// `FailureContext` alive), and an allocation that cannot be met.
void report_runtime_failures();

/// While it lives, names what the program is doing in the report of an
/// exception that no code of the program catches.
class FailureContext {
 public:
  explicit FailureContext(const char* context);
  ~FailureContext();
  FailureContext(const FailureContext&) = delete;
  FailureContext& operator=(const FailureContext&) = delete;

 private:
  const char* outer_;
};

}  // namespace tovren
