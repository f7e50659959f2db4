// Completion of a folder name typed at the folder prompt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovren {

/// What Tab makes of a typed path.
struct FolderCompletion {
  /// To insert after what was typed: the rest of the only folder that fits
  /// and a separator, or the part that every folder that fits shares.
  std::string insertion;
  /// The names of the folders that fit, sorted, when more than one does.
  std::vector<std::string> candidates;
};

/// Completes the last component of `typed` (a path as the user typed it,
/// leading white space ignored) to the folders, and links to folders, of the
/// folder it names so far. Names beginning with "." fit only a component
/// that begins with one.
FolderCompletion complete_folder(std::string_view typed);

}  // namespace tovren
