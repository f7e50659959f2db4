#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tovren {
namespace {

// Points standard output at `fd` for the lifetime of the object.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int fd) {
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

// Opens what standard output is pointed at, and the descriptors to close
// afterwards; -1 when this machine cannot make one.
struct Target {
  const char* what;
  std::function<std::vector<int>()> open;
  bool is_terminal;
};

std::vector<int> open_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {-1};
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  return {terminal, master};
}

std::vector<int> open_pipe() {
  int fds[2];
  if (pipe(fds) != 0) return {-1};
  return {fds[1], fds[0]};
}

TEST(StdoutIsTerminal, OnlyForATerminal) {
  const Target targets[] = {
      {"a file", [] { return std::vector<int>{open("/dev/null", O_WRONLY)}; }, false},
      {"a pipe", open_pipe, false},
      {"a pseudo-terminal", open_terminal, true},
  };
  for (const Target& target : targets) {
    const std::vector<int> fds = target.open();
    if (fds.front() < 0) {
      ADD_FAILURE() << "cannot open " << target.what;
      continue;
    }
    bool result = !target.is_terminal;
    {
      StdoutRedirect redirect(fds.front());
      ASSERT_TRUE(redirect.ok()) << target.what;
      result = stdout_is_terminal();
    }
    for (const int fd : fds) close(fd);
    EXPECT_EQ(result, target.is_terminal) << target.what;
  }
}

}  // namespace
}  // namespace tovren
