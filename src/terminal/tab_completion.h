// What Tab does to the line at the folder prompt, where the line shows
// names escaped as a terminal shows paths while the answer holds them as
// they are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/folder_completion.h"

namespace tovren {

/// One Tab's change to the line.
struct TabEdit {
  /// Letters to take back before the cursor, then the text to put there.
  std::size_t erased_letters = 0;
  std::string inserted;
  /// The names to show under the line; empty when none are to be shown.
  std::vector<std::string> listed;
  /// Nothing to do: the terminal's bell.
  bool bell = false;
};

/// Tab at one prompt after another of the run. A completed name is put on
/// the line as a terminal shows a path (controls escaped, bytes that are
/// not UTF-8 as U+FFFD), so that it cannot break or drive the line, and the
/// answer gives the name back as it is.
class TabCompletion {
 public:
  /// Completes a path as typed, as `complete_folder` does.
  using Completer = std::function<FolderCompletion(std::string_view typed)>;

  explicit TabCompletion(Completer complete) : complete_(std::move(complete)) {}

  /// A new prompt: nothing on its line was completed or listed yet.
  void begin_line();

  /// What Tab does to `line` (valid UTF-8) with the cursor after its first
  /// `cursor` bytes. Where nothing can be added and the names that fit are
  /// the ones the last Tab listed for the same line, they are not listed
  /// again.
  TabEdit tab(std::string_view line, std::size_t cursor);

  /// The answer that the finished `line` gives: the start that completion
  /// wrote, as long as it is still there, with the names as they are. Kept
  /// for the rest of the run, so that the line recalled from the history
  /// gives the same answer.
  std::string answer(std::string_view line);

 private:
  // `shown` with the longest start that stands for other bytes given back.
  std::string real(std::string_view shown) const;

  Completer complete_;
  // The path, as it is, that the last completion put on the line.
  std::string completed_;
  // Earlier answers that were shown otherwise than they are.
  std::vector<std::pair<std::string, std::string>> answers_;
  // The line, cursor and names of the last list shown.
  std::string listed_line_;
  std::size_t listed_cursor_ = 0;
  std::vector<std::string> listed_;
};

}  // namespace tovren
