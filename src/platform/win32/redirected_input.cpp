/*
 * The first bytes settle how the whole input is read, and the choice then stands for the decoder's
 * life. Until then, and throughout UTF-16, `held_` carries unfinished bytes from one read to the
 * next, so a mark, a unit or a surrogate pair may be split anywhere. `finish` must come last, as
 * it treats what is held as final.
 */
#include "platform/win32/redirected_input.h"

#include "text/utf16.h"

namespace tovren {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kLittleEndianMark = "\xFF\xFE";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";

// Too short yet to tell.
bool may_become_a_mark(std::string_view start) {
  // A start must be shorter than its mark: EF BB waits, a complete EF BB BF does not. Nothing at
  // all starts every mark, so an empty first read decides nothing.
  for (const std::string_view mark : {kUtf8Mark, kLittleEndianMark, kBigEndianMark}) {
    if (start.size() < mark.size() && mark.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

bool RedirectedInputDecoder::decode(std::string_view bytes, std::string& out) {
  if (form_ == Form::bytes) {
    out.append(bytes);
    return true;
  }
  held_.append(bytes);
  if (form_ == Form::undecided) {
    if (held_.starts_with(kLittleEndianMark)) {
      form_ = Form::utf16_little;
    } else if (held_.starts_with(kBigEndianMark)) {
      form_ = Form::utf16_big;
    } else if (may_become_a_mark(held_)) {
      return true;
    } else {
      form_ = Form::bytes;
      const std::size_t mark = held_.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
      out.append(held_, mark);
      held_.clear();
      return true;
    }
    held_.erase(0, 2);
  }
  return decode_utf16(out);
}

bool RedirectedInputDecoder::decode_utf16(std::string& out) {
  const bool little = form_ == Form::utf16_little;
  std::u16string units;
  units.reserve(held_.size() / 2);
  std::size_t i = 0;
  for (; i + 1 < held_.size(); i += 2) {
    const auto first = static_cast<unsigned char>(held_[i]);
    const auto second = static_cast<unsigned char>(held_[i + 1]);
    units.push_back(static_cast<char16_t>(little ? first | second << 8 : first << 8 | second));
  }
  // A high surrogate at the end waits for its partner.
  if (!units.empty() && is_high_surrogate(units.back())) {
    units.pop_back();
    i -= 2;
  }
  // What stays is an odd last byte, a withheld surrogate or both: three bytes at most.
  held_.erase(0, i);
  return append_utf16_as_utf8(std::u16string_view(units), out);
}

bool RedirectedInputDecoder::finish(std::string& out) {
  if (form_ == Form::utf16_little || form_ == Form::utf16_big) {
    const bool whole = held_.empty();
    held_.clear();
    return whole;
  }
  // Bytes held here are a mark that never completed, such as EF BB alone, and pass as they came.
  out.append(held_);
  held_.clear();
  return true;
}

}  // namespace tovren
