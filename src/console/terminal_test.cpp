/*
 * Checks `stdout_is_terminal` by putting a known descriptor in place of standard output, calling
 * it, and restoring the original before the result is judged. One test uses the null device; the
 * other uses a pseudo-terminal and is skipped where none can be set up.
 */
#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tovren {
namespace {

// Points standard output at `fd` for the lifetime of the object.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int fd) {
    // Text still buffered goes to the old target rather than to `fd`.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    ok_ = saved_ >= 0 && dup2(fd, STDOUT_FILENO) >= 0;
  }
  ~StdoutRedirect() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

TEST(StdoutIsTerminalTest, FalseForAFile) {
  const int file = open("/dev/null", O_WRONLY);
  ASSERT_GE(file, 0);
  bool result = true;
  {
    StdoutRedirect redirect(file);
    ASSERT_TRUE(redirect.ok());
    result = stdout_is_terminal();
  }
  close(file);
  // Judged after the scope has put standard output back, so a failure message is not lost in the
  // null device.
  EXPECT_FALSE(result);
}

TEST(StdoutIsTerminalTest, TrueForATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  bool result = false;
  {
    StdoutRedirect redirect(terminal);
    ASSERT_TRUE(redirect.ok());
    result = stdout_is_terminal();
  }
  close(terminal);
  close(master);
  EXPECT_TRUE(result);
}

}  // namespace
}  // namespace tovren
