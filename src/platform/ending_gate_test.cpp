#include "platform/ending_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tovren {
namespace {

#ifdef _WIN32

// Standard output made a pipe; the end to read it from.
HANDLE output_to_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 1 << 16) || !SetStdHandle(STD_OUTPUT_HANDLE, write)) {
    ExitProcess(3);
  }
  return read;
}

void write_raw(std::string_view bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

// Closes standard output and returns what reached it.
std::string read_all(HANDLE read) {
  CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  std::string got;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  return got;
}

void show_on_error(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

#else

int output_to_pipe() {
  int fds[2];
  if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) ::_exit(3);
  ::close(fds[1]);
  return fds[0];
}

void write_raw(std::string_view bytes) {
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

std::string read_all(int read) {
  ::close(STDOUT_FILENO);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void show_on_error(std::string_view text) {
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

#endif

// The gate closes once per process, so each case runs in a child of its
// own.
struct GateCase {
  const char* what;
  const char* written;    // a whole write made before the ending
  const char* under_way;  // a write begun before the ending, ended after it
  bool end_open_line;
  const char* shown;
};

// Shows on standard error what reached standard output, then ends.
void run_in_child(const GateCase& c) {
  const auto output = output_to_pipe();
  {
    GatedWrite whole(c.written);
    write_raw(c.written);
  }
  // A promise, not a latch: under mingw's C++ runtime a latch's wait missed
  // its wake-up in 3 of 20 runs under Wine.
  std::promise<void> begun;
  std::thread writer([&] {
    const std::string_view bytes = c.under_way;
    GatedWrite part(bytes);
    write_raw(bytes.substr(0, bytes.size() / 2));
    begun.set_value();
    // Long enough that a gate that does not wait writes its words first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write_raw(bytes.substr(bytes.size() / 2));
  });
  begun.get_future().wait();
  close_ending_gate("<end>", c.end_open_line);
  writer.join();
  show_on_error("shown: [" + read_all(output) + "]\n");
  std::exit(0);
}

std::string escaped(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string_view("[]\\.*+?()|^$").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

TEST(EndingGateDeathTest, LastWordsComeAfterTheWritesUnderWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const GateCase cases[] = {
      {"a whole line, then one under way", "line\n", "match\n", false, "line\nmatch\n<end>"},
      {"an open line is ended only where asked", "prompt: ", "x", false, "prompt: x<end>"},
      {"an open line, ended", "prompt: ", "ab", true, "prompt: ab<end>\n"},
      {"a line already ended is left", "prompt: ", "ab\n", true, "prompt: ab\n<end>"},
  };
  for (const GateCase& c : cases) {
    EXPECT_EXIT(run_in_child(c), testing::ExitedWithCode(0),
                "shown: " + escaped("[" + std::string(c.shown) + "]"))
        << c.what;
  }
}

}  // namespace
}  // namespace tovren
