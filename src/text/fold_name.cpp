#include "text/fold_name.h"

#include <cstddef>
#include <cstdint>

#include "text/ascii_fold.h"
#include "text/hangul.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tovren {
namespace {

namespace ut = unicode_tables;

bool is_ascii_letter(char c) {
  return c >= 'a' && c <= 'z';
}

// Output is written through a raw pointer into a buffer sized for the worst
// case, so the loop has no capacity checks. Spaces go out eagerly, one per run
// and none at the start; finish() cuts a trailing one.
class FoldWriter {
 public:
  FoldWriter(char* out, std::size_t written)
      : out_(out),
        w_(written),
        at_space_(w_ == 0 || out_[w_ - 1] == ' '),
        prev_cased_(w_ != 0 && is_ascii_letter(out_[w_ - 1])) {}

  std::size_t finish() {
    settle(ut::kUncased);
    return w_ != 0 && out_[w_ - 1] == ' ' ? w_ - 1 : w_;
  }

  void ascii(char folded) {
    if (folded == ' ') {
      space();
    } else if (folded != 0) {
      settle(is_ascii_letter(folded) ? ut::kCased : ut::kUncased);
      out_[w_++] = folded;
      at_space_ = false;
    }
  }

  void space() {
    settle(ut::kUncased);
    out_[w_] = ' ';
    w_ += !at_space_;
    at_space_ = true;
  }

  void bytes(std::uint32_t action, const unsigned char* from, std::size_t length) {
    settle(ut::sigma_context(action));
    for (std::size_t k = 0; k < length; ++k) out_[w_ + k] = static_cast<char>(from[k]);
    w_ += length;
    at_space_ = false;
  }

  void sigma() {
    const bool after_cased = prev_cased_;
    settle(ut::kCased);
    out_[w_] = '\xCF';
    out_[w_ + 1] = '\x83';  // σ; becomes ς if the next non-transparent character is uncased
    if (after_cased) {
      sigma_open_ = true;
      sigma_at_ = w_;
    }
    w_ += 2;
    at_space_ = false;
  }

  void hangul(char32_t syllable) {
    const HangulJamo parts = hangul_jamo(syllable);
    settle(ut::kUncased);
    jamo(parts.lead);
    jamo(parts.vowel);
    if (parts.trail != 0) jamo(parts.trail);
    at_space_ = false;
  }

 private:
  // Transparent characters leave the Final_Sigma state alone; any other one
  // decides an open σ and becomes the nearest character for the next Σ.
  void settle(ut::SigmaContext ctx) {
    if (ctx == ut::kTransparent) return;
    if (sigma_open_) {
      if (ctx == ut::kUncased) out_[sigma_at_ + 1] = '\x82';
      sigma_open_ = false;
    }
    prev_cased_ = ctx == ut::kCased;
  }

  void jamo(char32_t cp) {  // U+1100..U+11FF: always three bytes
    out_[w_] = static_cast<char>(0xE0 | (cp >> 12));
    out_[w_ + 1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out_[w_ + 2] = static_cast<char>(0x80 | (cp & 0x3F));
    w_ += 3;
  }

  char* out_;
  std::size_t w_;
  bool at_space_;    // nothing written yet, or a space last
  bool prev_cased_;  // the nearest non-transparent character so far is Cased
  bool sigma_open_ = false;
  std::size_t sigma_at_ = 0;
};

}  // namespace

void fold_name_into(std::string_view text, std::string& out) {
  const std::size_t n = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // Not cleared first: every byte kept is overwritten, and resizing only
  // zero-fills growth.
  out.resize(n);
  char* base = out.data();

  // ASCII folds one byte to at most one byte and cannot hold a sigma, so the
  // common case runs without the Final_Sigma bookkeeping.
  std::size_t i = 0;
  std::size_t w = 0;
  for (; i < n; ++i) {
    const unsigned char b = in[i];
    if (b >= 0x80) break;
    const char folded = kAsciiFold[b];
    if (folded == 0 || (folded == ' ' && (w == 0 || base[w - 1] == ' '))) continue;
    base[w++] = folded;
  }
  if (i == n) {
    out.resize(w != 0 && base[w - 1] == ' ' ? w - 1 : w);
    return;
  }

  out.resize(w + ut::kMaxExpansion * (n - i));
  FoldWriter writer(out.data(), w);
  while (i < n) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      writer.ascii(kAsciiFold[b]);
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(text, i);
    const std::uint32_t action = ut::fold_action(step.code_point);
    switch (ut::fold_kind(action)) {
      case ut::kDrop:
        break;
      case ut::kCopy:
        writer.bytes(action, in + i, step.length);
        break;
      case ut::kMapped:
        writer.bytes(action, ut::fold_bytes + (action >> ut::kOffsetShift),
                     (action >> ut::kLengthShift) & ut::kLengthMask);
        break;
      case ut::kSpace:
        writer.space();
        break;
      case ut::kSigma:
        writer.sigma();
        break;
      case ut::kHangul:
        writer.hangul(step.code_point);
        break;
    }
    i += step.length;
  }
  out.resize(writer.finish());
}

std::string fold_name(std::string_view text) {
  std::string out;
  fold_name_into(text, out);
  return out;
}

void merge_sigma_forms(std::string& folded) {
  // ς is CF 82 and σ is CF 83; no other character of valid UTF-8 holds the
  // byte CF followed by 82.
  std::size_t at = folded.find('\xCF');
  while (at != std::string::npos && at + 1 < folded.size()) {
    if (folded[at + 1] == '\x82') folded[at + 1] = '\x83';
    at = folded.find('\xCF', at + 1);
  }
}

}  // namespace tovren
