/*
 * Cuts the bytes of a file descriptor into lines and trims Unicode white space from text.
 * read_line hands out lines from the bytes it holds and calls read only when no LF is left among
 * them, so one read can serve many calls. start_ marks the first byte not yet handed out.
 */
#include "console/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "search/unicode_properties.h"
#include "search/utf8.h"

namespace tovren {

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
    // Keep the partial line, drop what was consumed, then read more.
    buffer_.erase(0, start_);
    start_ = 0;
    char chunk[64 * 1024];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // A signal cut the read short before any byte came; the partial line is still in buffer_, so
    // reading again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return ReadStatus::failed;
    }
    // End of input: a last line without terminator still counts as a line.
    if (buffer_.empty()) return ReadStatus::end_of_input;
    line.swap(buffer_);
    buffer_.clear();
    return ReadStatus::line;
  }
}

LineReader& standard_input() {
  static LineReader reader(0);
  return reader;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8(text, begin);
    if (!is_white_space(step.code_point)) break;
    begin += step.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the character's first byte: U+3000 is E3 80
    // 80, so start moves back two more.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_utf8(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tovren
