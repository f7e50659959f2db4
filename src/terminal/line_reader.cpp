#include "terminal/line_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/standard_streams.h"

namespace tovren {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// What may be taken in ahead of the reader at once; the rest waits its turn.
constexpr std::size_t kWaitingLimit = 1024 * 1024;

}  // namespace

long LineReader::fill(int& error) {
  // Drop what was consumed before the buffer grows.
  buffer_.erase(0, start_);
  start_ = 0;
  const std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + kChunk);
  const long n = source_(std::span<char>(buffer_.data() + old_size, kChunk), error);
  buffer_.resize(old_size + static_cast<std::size_t>(std::max(n, 0L)));
  return n;
}

ReadStatus LineReader::read_line(std::string& line, int& error) {
  line.clear();
  for (;;) {
    const char* begin = buffer_.data() + start_;
    const std::size_t available = buffer_.size() - start_;
    if (const void* nl = std::memchr(begin, '\n', available)) {
      const std::size_t length = static_cast<const char*>(nl) - begin + 1;
      line.assign(begin, length);
      start_ += length;
      return ReadStatus::line;
    }
    const long n = ended_ ? 0 : fill(error);
    if (n > 0) continue;
    if (n < 0) return ReadStatus::failed;
    ended_ = false;
    // End of input: a last line without terminator still counts as a line.
    buffer_.erase(0, start_);
    start_ = 0;
    if (buffer_.empty()) return end_is_final_() ? ReadStatus::end_of_input : ReadStatus::end_typed;
    line.swap(buffer_);
    buffer_.clear();
    return ReadStatus::line;
  }
}

std::size_t LineReader::take_waiting_lines() {
  while (buffer_.size() - start_ < kWaitingLimit && waiting_()) {
    int error = 0;
    if (fill(error) <= 0) break;
  }
  return static_cast<std::size_t>(
      std::count(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), buffer_.end(), '\n'));
}

void LineReader::take_typed(std::string_view bytes, bool ended) {
  buffer_.append(bytes);
  ended_ = ended_ || ended;
}

LineReader& standard_input() {
  static LineReader reader(read_standard_input, standard_input_waiting,
                           standard_input_ends_for_good, standard_input_has_ended);
  return reader;
}

}  // namespace tovren
