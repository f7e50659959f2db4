/*
 * Keeps two forms of the line in step: the one shown and the real bytes behind it. A Tab turns the
 * text before the cursor back into real bytes, asks the completer, and returns the difference
 * between the old and new shown text. The finished line is turned back the same way. `begin_line`
 * must come first at a new prompt, or the last one's completion and list would still count.
 */
#include "terminal/tab_completion.h"

#include <algorithm>

#include "console/path_display.h"
#include "text/utf8.h"

namespace tovren {
namespace {

std::size_t letters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char byte) { return !is_utf8_continuation(byte); }));
}

}  // namespace

void TabCompletion::begin_line() {
  // `answers_` stays, since a line recalled from the history is looked up there.
  completed_.clear();
  listed_line_.clear();
  listed_cursor_ = 0;
  listed_.clear();
}

std::string TabCompletion::real(std::string_view shown) const {
  // The longest start of a completed path whose shown form still begins
  // the line stands for its bytes: a line edited after what was completed
  // (the trailing "/" taken back, say) keeps the real name before the edit.
  const std::string* best = nullptr;
  std::size_t best_real = 0;
  std::size_t best_shown = 0;
  std::string piece;
  const auto consider = [&](const std::string& real) {
    for (std::size_t i = 1; i <= real.size(); ++i) {
      if (i < real.size() && is_utf8_continuation(real[i])) continue;
      piece.clear();
      append_display_path(piece, std::string_view(real).substr(0, i), true);
      if (piece.size() > shown.size()) break;
      if (!shown.starts_with(piece)) continue;
      // On a tie the first one found stays, so the last completion goes before earlier answers.
      if (piece.size() > best_shown) {
        best = &real;
        best_real = i;
        best_shown = piece.size();
      }
    }
  };
  consider(completed_);
  for (const auto& pair : answers_) consider(pair.second);
  if (best == nullptr) return std::string(shown);
  return best->substr(0, best_real) + std::string(shown.substr(best_shown));
}

TabEdit TabCompletion::tab(std::string_view line, std::size_t cursor) {
  TabEdit edit;
  const std::string_view shown_before = line.substr(0, cursor);
  const std::string real_before = real(shown_before);
  FolderCompletion completion = complete_(real_before);
  if (!completion.insertion.empty()) {
    // For "/r/Nha" and a combining dot below (8 bytes) with `replaced` 5, "/r/" stays and the
    // composed name follows. The shown texts share "/r/Nh", so 2 letters are erased.
    std::string real_after = real_before.substr(0, real_before.size() - completion.replaced);
    real_after += completion.insertion;
    std::string shown_after;
    append_display_path(shown_after, real_after, true);
    const std::size_t kept = shared_utf8_start(shown_before, shown_after);
    edit.erased_letters = letters(shown_before.substr(kept));
    edit.inserted = shown_after.substr(kept);
    completed_ = std::move(real_after);
    return edit;
  }
  if (completion.candidates.empty() ||
      (line == listed_line_ && cursor == listed_cursor_ && completion.candidates == listed_)) {
    edit.bell = true;
    return edit;
  }
  listed_line_ = std::string(line);
  listed_cursor_ = cursor;
  listed_ = completion.candidates;
  edit.listed = std::move(completion.candidates);
  return edit;
}

std::string TabCompletion::answer(std::string_view line) {
  std::string given = real(line);
  // Only a line whose real form differs is stored, and the first answer stored for it is kept.
  if (given != line && std::none_of(answers_.begin(), answers_.end(),
                                    [&](const auto& pair) { return pair.first == line; })) {
    answers_.emplace_back(std::string(line), given);
  }
  return given;
}

}  // namespace tovren
