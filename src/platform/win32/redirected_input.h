// Piped or redirected input as Windows programs write it: with a byte-order
// mark first, and often in UTF-16 (PowerShell 5.1's `>` writes that).
#pragma once

#include <string>
#include <string_view>

namespace tovren {

/// Turns the bytes of piped or redirected input into UTF-8, read by read: a
/// UTF-8 byte-order mark at the start is dropped, and input that begins with
/// a UTF-16 one (either byte order) is decoded from UTF-16. Any other input
/// passes unchanged.
class RedirectedInputDecoder {
 public:
  /// Decodes the next `bytes` of the input, appending UTF-8 to `out`; bytes
  /// that may still become a mark or a character are held for the next.
  /// False when UTF-16 input holds a surrogate without its partner.
  bool decode(std::string_view bytes, std::string& out);

  /// At the end of the input: appends what is still held. False when that
  /// is half of a UTF-16 unit or of a surrogate pair.
  bool finish(std::string& out);

 private:
  enum class Form { undecided, bytes, utf16_little, utf16_big };

  bool decode_utf16(std::string& out);

  Form form_ = Form::undecided;
  std::string held_;
};

}  // namespace tovren
