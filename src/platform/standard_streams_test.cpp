/*
 * Runs the stream functions against real handles and descriptors by pointing the process's own
 * standard streams at them for a short scope. The redirect classes save the old stream, put the
 * new one in place and restore it on destruction. That state belongs to the whole process, so a
 * redirect must end before the handles it saved or installed are gone. On Windows the tests cover
 * terminal detection, writes, error numbers and piped input; elsewhere they cover terminal
 * detection.
 */
#include "platform/standard_streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tovren {
namespace {

#ifdef _WIN32

// Points a standard handle at `h` for the lifetime of the object.
class StdHandleRedirect {
 public:
  // The old handle is saved before the body replaces it. The object does not own `h`: whoever
  // opened it closes it, after the redirect has ended.
  StdHandleRedirect(DWORD which, HANDLE h) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which_, h);
  }
  ~StdHandleRedirect() { SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

// Owns both ends. One thread writes and then reads, so the 65536-byte buffer asked for must hold
// the whole message or the write would block.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16)); }
  ~Pipe() {
    close_read();
    close_write();
  }
  // Clearing the handle lets a test close an end early without the destructor closing it a second
  // time.
  void close_read() {
    if (read != nullptr) CloseHandle(read);
    read = nullptr;
  }
  void close_write() {
    if (write != nullptr) CloseHandle(write);
    write = nullptr;
  }
};

TEST(StdoutIsTerminal, OnlyForAConsole) {
  // NUL is a character device, as a console is, so the file type alone could not tell them apart.
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  Pipe pipe;
  for (const HANDLE h : {null, pipe.write}) {
    StdHandleRedirect redirect(STD_OUTPUT_HANDLE, h);
    EXPECT_FALSE(stdout_is_terminal());
  }
  CloseHandle(null);
  // CONOUT$ reaches the console even when standard output is redirected, as it often is under a
  // test runner.
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    GTEST_SKIP() << "this process has no working console (Wine without a display has none)";
  }
  {
    StdHandleRedirect redirect(STD_OUTPUT_HANDLE, console);
    EXPECT_TRUE(stdout_is_terminal());
  }
  CloseHandle(console);
}

TEST(WriteAll, RedirectedOutputGetsTheBytesUnchanged) {
  Pipe pipe;
  const std::string message = "\U0001F50E Total file: 2 | \x1b[36mB\u00e1o c\u00e1o\x1b[0m\n";
  {
    StdHandleRedirect redirect(STD_OUTPUT_HANDLE, pipe.write);
    ASSERT_EQ(write_all(OutputStream::output, message), 0);
  }
  // One byte more than was sent, so that an added byte, such as a carriage return before the
  // newline, would show up in the comparison.
  std::string got(message.size() + 1, '\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(pipe.read, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
  got.resize(n);
  EXPECT_EQ(got, message);
}

TEST(WriteAll, WindowsFailuresReadAsOnTheOtherSystems) {
  Pipe readerless;
  readerless.close_read();
  const struct {
    const char* what;
    HANDLE h;
    int error;
    const char* text;
  } cases[] = {
      {"a pipe whose reader has gone", readerless.write, EPIPE, "Broken pipe"},
      {"no handle", INVALID_HANDLE_VALUE, EBADF, "Bad file descriptor"},
      {"a null handle", nullptr, EBADF, "Bad file descriptor"},
  };
  // The first case fails in the write itself; the other two are turned away by write_all's handle
  // check before anything is written.
  for (const auto& c : cases) {
    StdHandleRedirect redirect(STD_OUTPUT_HANDLE, c.h);
    const int error = write_all(OutputStream::output, "x\n");
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(error_text(error), c.text) << c.what;
  }
}

TEST(ReadStandardInput, PipedBytesUnchangedThenEndOfInput) {
  Pipe pipe;
  // The \r\n and the byte \xff, which is not valid UTF-8, would show any newline translation or
  // decoding on the way.
  const std::string sent = "C:\\T\u00e0i li\u1ec7u\r\n\xff\n";
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(pipe.write, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr));
  // Bytes already in the pipe outlive its writer. With the write end closed, the last read reports
  // the end of input instead of blocking.
  pipe.close_write();
  StdHandleRedirect redirect(STD_INPUT_HANDLE, pipe.read);
  EXPECT_TRUE(standard_input_waiting());
  std::string got(256, '\0');
  int error = 0;
  const long count = read_standard_input(got, error);
  ASSERT_GE(count, 0) << error;
  got.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(standard_input_waiting());
  char more[16];
  EXPECT_EQ(read_standard_input(more, error), 0);
}

#else

// Points standard output at `fd` for the lifetime of the object.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int fd) {
    // Flushed before the switch, so text already buffered goes to the old target; the destructor
    // flushes again before it switches back.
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
  // The master stays open beside the terminal, since closing it would hang the terminal up. The
  // descriptor to be tested comes first, as in open_pipe.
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
    // Starts as the wrong answer, so only the call below can make the check pass. The check itself
    // waits until standard output is restored, so its message reaches the real output.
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

#endif

}  // namespace
}  // namespace tovren
