/*
 * Exercises `LineReader` through real pipes and through scripted sources that return chosen
 * chunks. The pipe cases cover splitting, very long lines, read errors and counting lines that
 * wait; the scripted ones control exactly when the source reports an end and whether that end is
 * final. Small helpers hide the differences between Windows and POSIX pipes. Several cases depend
 * on what one read leaves in the buffer for the next call, so the order of their steps matters.
 */
#include "terminal/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <thread>

// The C runtime's pipes stand in for the system's own.
int pipe(int fds[2]) {
  // Binary mode keeps the runtime from translating line ends, which the cases compare byte for
  // byte.
  return _pipe(fds, 64 * 1024, _O_BINARY);
}

bool has_waiting_bytes(int fd) {
  DWORD available = 0;
  // Peeking reports the bytes available without taking them out of the pipe.
  return PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), nullptr, 0, nullptr,
                       &available, nullptr) &&
         available > 0;
}
#else
#include <poll.h>
#include <unistd.h>

bool has_waiting_bytes(int fd) {
  // A timeout of 0 makes `poll` answer at once instead of waiting for data.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}
#endif

namespace tovren {
namespace {

// A reader of the pipe or descriptor `fd`.
LineReader fd_reader(int fd) {
  // The second function always reports nothing waiting, which does not affect `read_line`: it goes
  // to the source whenever its buffer holds no whole line.
  return LineReader(
      [fd](std::span<char> buffer, int& error) -> long {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // `errno` is copied straight after the read, before another call can change it.
        if (n < 0) error = errno;
        return n;
      },
      [] { return false; });
}

// Feeds `data` through a pipe and reads it back line by line.
std::vector<std::string> read_all(const std::string& data) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // Everything is written before anything is read, so `data` has to fit in the pipe's own buffer
  // or this call would block.
  EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  LineReader reader = fd_reader(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  int error = 0;
  while (reader.read_line(line, error) == ReadStatus::line) lines.push_back(line);
  // Exhausted input stays exhausted.
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::end_of_input);
  // `read_line` clears the string first, so the last line read does not linger after the end.
  EXPECT_TRUE(line.empty());
  ::close(fds[0]);
  return lines;
}

TEST(LineReader, SplitsLinesKeepingTerminatorsAndALastPartialLine) {
  EXPECT_EQ(read_all("a\r\n\nb c\nlast"),
            (std::vector<std::string>{"a\r\n", "\n", "b c\n", "last"}));
  EXPECT_EQ(read_all(""), std::vector<std::string>{});
  // The length is given because the string would otherwise stop at the embedded NUL; the reader
  // searches by length and passes that byte through.
  EXPECT_EQ(read_all(std::string("nul\0byte\n", 9)),
            (std::vector<std::string>{std::string("nul\0byte\n", 9)}));
}

TEST(LineReader, LongLineAcrossManyReads) {
  // Far more than one read takes in: at 64 KiB a read, the line break is reached on the 49th at
  // the earliest.
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data = big + "\nnext\n";
#ifdef _WIN32
  std::thread writer([&] {
    ::write(fds[1], data.data(), static_cast<unsigned>(data.size()));
    ::close(fds[1]);
  });
#else
  // The data exceeds what a pipe normally holds, so the writer has to run beside the reader;
  // written here first, it would block for good. The child leaves through `_exit`, which skips the
  // test program's own exit handlers.
  const pid_t child = ::fork();
  if (child == 0) {
    ssize_t ignored = ::write(fds[1], data.data(), data.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
#endif
  LineReader reader = fd_reader(fds[0]);
  std::string line;
  int error = 0;
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, big + "\n");
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  // The bytes after the first line break may have arrived in the same read and must still be there
  // for this call.
  EXPECT_EQ(line, "next\n");
#ifdef _WIN32
  writer.join();
#endif
  ::close(fds[0]);
}

// Keys handed back come before the source. An end handed back ends a partial
// line, or else the input, once, as a terminal's end-of-input key does.
TEST(LineReader, TypedBytesAndEndComeFirst) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "later\n", 6), 6);
  LineReader reader = fd_reader(fds[0]);
  reader.take_typed("p\nhalf", true);
  // True because of the buffered bytes alone, as this reader's source never reports any waiting.
  EXPECT_TRUE(reader.input_ahead());
  std::string line;
  int error = 0;
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, "p\n");
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  // With no line break left in the buffer, the stored end closes the partial line and is used up,
  // so the pipe is not read yet.
  EXPECT_EQ(line, "half");
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, "later\n");
  reader.take_typed("", true);
  // The write end is still open and the pipe empty, so a real read would block here; the end comes
  // from the flag that `take_typed` set.
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::end_of_input);
  ::close(fds[1]);
  // Now the end comes from the pipe itself, whose last writer has closed.
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::end_of_input);
  ::close(fds[0]);
}

TEST(LineReader, ReadErrorIsReported) {
  // Descriptor -1 is never open, so the first read fails with `EBADF`.
  LineReader reader = fd_reader(-1);
  std::string line;
  int error = 0;
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::failed);
  EXPECT_EQ(error, EBADF);
}

// The end of a pipe is final; the end-of-input key at a terminal is not,
// and lines typed after it are read as before.
TEST(LineReader, EndOfInputKeyIsNotTheEndAtATerminal) {
  for (const bool final_end : {true, false}) {
    SCOPED_TRACE(final_end ? "pipe" : "terminal");
    // An empty chunk is a read of 0 bytes, an end of input. The first one ends the partial line
    // "ab"; the next two find nothing buffered and are reported as ends.
    std::vector<std::string> chunks = {"ab", "", "c\n", "", "p\n", ""};
    std::size_t next = 0;
    LineReader reader(
        [&](std::span<char> buffer, int&) -> long {
          // Once the script runs out, every read is another end, which gives the last expected
          // entry.
          if (next == chunks.size()) return 0;
          const std::string& chunk = chunks[next++];
          chunk.copy(buffer.data(), chunk.size());
          return static_cast<long>(chunk.size());
        },
        [] { return false; }, [&] { return final_end; });
    const ReadStatus end = final_end ? ReadStatus::end_of_input : ReadStatus::end_typed;
    const std::vector<std::pair<ReadStatus, std::string>> expected = {{ReadStatus::line, "ab"},
                                                                      {ReadStatus::line, "c\n"},
                                                                      {end, ""},
                                                                      {ReadStatus::line, "p\n"},
                                                                      {end, ""},
                                                                      {end, ""}};
    for (const auto& [status, text] : expected) {
      // Starts non-empty to show that the string is cleared even when no line comes.
      std::string line = "old";
      int error = 0;
      EXPECT_EQ(reader.read_line(line, error), status);
      EXPECT_EQ(line, text);
    }
  }
}

// Lines written before the count are ahead of it; a partial line and lines
// written later are not.
// Lines read ahead into the buffer are still to come, whatever the source
// says of its own end.
TEST(LineReader, HasEndedOnlyOnceWhatItHoldsIsRead) {
  bool source_ended = false;
  std::string data = "folder\nkeyword\n";
  LineReader reader(
      [&](std::span<char> buffer, int&) -> long {
        // Both lines, 15 bytes, fit into the first read, so the source has ended while the second
        // line is still unread.
        const std::size_t n = std::min(buffer.size(), data.size());
        std::copy_n(data.begin(), n, buffer.begin());
        data.erase(0, n);
        source_ended = data.empty();
        return static_cast<long>(n);
      },
      [] { return false; }, [] { return true; }, [&] { return source_ended; });
  EXPECT_FALSE(reader.input_ended());
  std::string line;
  int error = 0;
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_TRUE(source_ended);
  EXPECT_FALSE(reader.input_ended()) << "a line is still buffered";
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, "keyword\n");
  EXPECT_TRUE(reader.input_ended());
}

TEST(LineReader, CountsTheLinesWaitingAhead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int read_end = fds[0];
  LineReader reader(
      [read_end](std::span<char> buffer, int& error) -> long {
        const ssize_t n = ::read(read_end, buffer.data(), buffer.size());
        if (n < 0) error = errno;
        return n;
      },
      [read_end] { return has_waiting_bytes(read_end); });
  // Nothing waits in the pipe, so the count returns without a read that would block.
  EXPECT_EQ(reader.take_waiting_lines(), 0u);
  const std::string ahead = "s\n x \npart";
  ASSERT_EQ(::write(fds[1], ahead.data(), ahead.size()), static_cast<ssize_t>(ahead.size()));
  // Two line breaks are counted; "part" is taken into the buffer too but is not yet a line.
  EXPECT_EQ(reader.take_waiting_lines(), 2u);
  std::string line;
  int error = 0;
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, "s\n");
  EXPECT_EQ(reader.take_waiting_lines(), 1u);
  ASSERT_EQ(::write(fds[1], "ial\n", 4), 4);
  ::close(fds[1]);
  // Served from the buffer, without touching the bytes just written.
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, " x \n");
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  // The buffered "part" has no line break, so one more read appends "ial\n" to it.
  EXPECT_EQ(line, "partial\n");
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::end_of_input);
  ::close(fds[0]);
}

}  // namespace
}  // namespace tovren
