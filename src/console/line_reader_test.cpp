/*
 * Checks trimming on a table of strings, and line reading through real pipes and a bad descriptor.
 * The pipe tests close their own write end before reading, because a reader sees end of input only
 * when no writer is left.
 */
#include "console/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tovren {
namespace {

TEST(TrimWhiteSpace, RemovesExactlyWhiteSpaceAtBothEnds) {
  struct Case {
    std::string input, expected;
  };
  // The last case is C3 A9 C2 A0 in bytes: the backward scan takes off C2 A0, then must step from
  // A9 to C3 to see the letter and stop.
  const std::vector<Case> cases = {
      {"  /home/user\t\r\n", "/home/user"},
      {"\v\f/tmp\n", "/tmp"},
      {"\u00a0\u3000folder\u2028\u0085", "folder"},
      {"\u1680\u2000\u200a\u202f\u205f\u2029x", "x"},
      {"  my  folder  ", "my  folder"},           // inner spaces stay
      {"\"/quoted path\"\n", "\"/quoted path\""},  // quotes stay
      {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},  // not White_Space
      {"\ufeffbom", "\ufeffbom"},
      {" \t\r\n ", ""},
      {"", ""},
      {"p\t", "p"},
      {"\u00e9\u00a0", "\u00e9"},  // a two-byte letter before trailing white space
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

// Feeds `data` through a pipe and reads it back line by line.
std::vector<std::string> read_all(const std::string& data) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // Nothing reads yet, so the data must fit in the pipe's own buffer or this write would block for
  // good.
  EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  LineReader reader(fds[0]);
  std::vector<std::string> lines;
  std::string line;
  int error = 0;
  while (reader.read_line(line, error) == ReadStatus::line) lines.push_back(line);
  // Exhausted input stays exhausted.
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::end_of_input);
  EXPECT_TRUE(line.empty());
  ::close(fds[0]);
  return lines;
}

TEST(LineReader, SplitsLinesKeepingTerminatorsAndALastPartialLine) {
  EXPECT_EQ(read_all("a\r\n\nb c\nlast"),
            (std::vector<std::string>{"a\r\n", "\n", "b c\n", "last"}));
  EXPECT_EQ(read_all(""), std::vector<std::string>{});
  EXPECT_EQ(read_all(std::string("nul\0byte\n", 9)),
            (std::vector<std::string>{std::string("nul\0byte\n", 9)}));
}

TEST(LineReader, LongLineAcrossManyReads) {
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A second process writes, because this much data outgrows a pipe's usual capacity and the write
  // must wait for the reader. With its LF the line is 48 chunks of 64 KiB and 18 bytes, so it
  // takes at least 49 reads.
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string data = big + "\nnext\n";
    ssize_t ignored = ::write(fds[1], data.data(), data.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  LineReader reader(fds[0]);
  std::string line;
  int error = 0;
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, big + "\n");
  ASSERT_EQ(reader.read_line(line, error), ReadStatus::line);
  EXPECT_EQ(line, "next\n");
  ::close(fds[0]);
}

TEST(LineReader, ReadErrorIsReported) {
  // No open descriptor is -1, so read fails with EBADF.
  LineReader reader(-1);
  std::string line;
  int error = 0;
  EXPECT_EQ(reader.read_line(line, error), ReadStatus::failed);
  EXPECT_EQ(error, EBADF);
}

}  // namespace
}  // namespace tovren
