// Line input, shared by the prompts and the keyboard listener.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tovren {

/// What one read gave.
enum class ReadStatus {
  line,          // a line (its terminator included, unless input ended first)
  end_of_input,  // nothing at all: the stream is exhausted for now
  end_typed,     // nothing this time: the end-of-input key typed at a terminal
                 // or console, after which typing goes on
  failed,        // the stream reported an error
};

/// Buffered reader of whole lines. Only one thread reads at a time: the
/// prompts before a search and after it, the listener during it. Bytes read
/// ahead stay buffered for whoever reads next.
class LineReader {
 public:
  /// Reads at most `buffer.size()` bytes, blocking: the count, 0 at the end,
  /// or -1 with the error number set.
  using Source = std::function<long(std::span<char> buffer, int& error)>;
  /// True when the source has bytes that a read would return at once.
  using Waiting = std::function<bool()>;
  /// Asked when the source gave nothing: true when it has ended for good
  /// (a pipe, a file), false when that was only the end-of-input key typed
  /// at a terminal or console.
  using EndIsFinal = std::function<bool()>;
  /// True when the source has ended for good with nothing left to read,
  /// where that can be known without reading.
  using HasEnded = std::function<bool()>;

  LineReader(
      Source source, Waiting waiting, EndIsFinal end_is_final = [] { return true; },
      HasEnded has_ended = [] { return false; })
      : source_(std::move(source)),
        waiting_(std::move(waiting)),
        end_is_final_(std::move(end_is_final)),
        has_ended_(std::move(has_ended)) {}

  /// Reads one line into `line` (cleared first). On `failed`, `error` holds
  /// the system's error number.
  ReadStatus read_line(std::string& line, int& error);

  /// Takes in, without blocking, whatever the source already holds, and
  /// returns how many whole lines are then buffered: the lines that were
  /// typed or piped ahead of this moment.
  std::size_t take_waiting_lines();

  /// True when input typed or piped ahead waits, here or in the source: a
  /// read would return at once. On a terminal that is a whole line or the
  /// end of input.
  bool input_ahead() const { return start_ < buffer_.size() || ended_ || waiting_(); }

  /// True when no further line can come: nothing is buffered and the source
  /// has ended for good. Reads nothing.
  bool input_ended() const { return start_ == buffer_.size() && has_ended_(); }

  /// Takes `bytes` as if read from the source, then, when `ended`, an end
  /// of input: the terminal's answer to keys that the line editor got but
  /// did not use.
  void take_typed(std::string_view bytes, bool ended);

 private:
  // One read from the source appended to the buffer; the source's result.
  long fill(int& error);

  Source source_;
  Waiting waiting_;
  EndIsFinal end_is_final_;
  HasEnded has_ended_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;  // an end of input follows what the buffer holds
};

/// The reader of the process's standard input.
LineReader& standard_input();

}  // namespace tovren
