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
  /// How many bytes at the end of what was typed the insertion replaces:
  /// where the folder's name is stored composed otherwise than typed, the
  /// name as stored takes the place of the typed part.
  std::size_t replaced = 0;
  /// The names of the folders that fit, sorted, when more than one does.
  std::vector<std::string> candidates;
};

/// Completes the last component of `typed` (a path as the user typed it,
/// leading white space ignored) to the folders, and links to folders, of the
/// folder it names so far. A name fits that begins with the component byte
/// for byte, or, composed or decomposed otherwise, with the same letters
/// (canonically equivalent) where no further mark follows. Names beginning
/// with "." fit only a component that begins with one.
FolderCompletion complete_folder(std::string_view typed);

}  // namespace tovren
