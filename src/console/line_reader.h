// Line input from standard input, shared by the prompts and the listener.
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// What one read gave.
enum class ReadStatus {
  line,          // a line (its terminator included, unless input ended first)
  end_of_input,  // nothing at all: the stream is exhausted for now
  failed,        // the stream reported an error
};

/// Buffered reader of whole lines. Only one thread reads at a time: the
/// prompts before a search and after it, the listener during it. Bytes read
/// ahead stay buffered for whoever reads next.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  /// Reads one line into `line` (cleared first). On `failed`, `error` holds
  /// the system's error number.
  ReadStatus read_line(std::string& line, int& error);

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
};

/// The reader of the process's standard input.
LineReader& standard_input();

/// `text` without the Unicode White_Space characters at either end. `text`
/// must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace tovren
