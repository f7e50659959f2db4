/*
 * Splits the typed path into a folder to list and the start of a name, gathers the subfolders
 * whose names fit that start, and turns them into an insertion. A single match is completed whole;
 * several give what they share and a sorted list. Names are compared by bytes first, and by
 * canonical decomposition only when the start holds more than ASCII.
 */
#include "terminal/folder_completion.h"

#include <algorithm>

#include "platform/directory.h"
#include "platform/file_status.h"
#include "platform/path.h"
#include "text/normalization.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// True when `name` begins with the letters of `start`, given decomposed, as
// a whole: no mark of the last letter is left over.
bool begins_equivalently(std::string_view name, std::u32string_view start) {
  const std::u32string letters = canonical_decomposition(name);
  // A mark left over makes another letter: a typed "ẹ" is a prefix of a decomposed "ệ", but the
  // circumflex that follows has a nonzero class, so the name does not fit.
  return std::u32string_view(letters).starts_with(start) &&
         (letters.size() == start.size() || combining_class(letters[start.size()]) == 0);
}

}  // namespace

FolderCompletion complete_folder(std::string_view typed) {
  // The answer is trimmed, so blanks before the path are no part of it.
  while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.remove_prefix(1);
  std::size_t split = typed.size();
  while (split > 0 && !is_path_separator(typed[split - 1])) --split;
  // The folder keeps its trailing separator, so a root stays a root; without a separator the
  // current folder is listed.
  const std::string folder(split == 0 ? std::string_view(".") : typed.substr(0, split));
  const std::string_view start = typed.substr(split);

  // Only a component with more than ASCII can be written otherwise.
  const bool plain = ascii_run_length(start) == start.size();
  const std::u32string start_letters = plain ? std::u32string() : canonical_decomposition(start);
  const auto fits = [&](std::string_view name) {
    return name.starts_with(start) || (!plain && begins_equivalently(name, start_letters));
  };

  std::vector<std::string> names;
  Directory directory;
  if (directory.open(folder, true)) {
    ListedEntry entry;
    while (directory.next(entry)) {
      if (!fits(entry.name)) continue;
      if (entry.name.starts_with('.') && !start.starts_with('.')) continue;
      bool is_folder = entry.type == EntryType::directory;
      if (entry.type == EntryType::symlink || entry.type == EntryType::unknown) {
        // The entry's own type does not settle these two, so they cost a further lookup, made only
        // after the cheaper name tests.
        is_folder = is_directory(joined_path(folder, entry.name));
      }
      if (is_folder) names.emplace_back(entry.name);
    }
  }

  FolderCompletion result;
  if (names.empty()) return result;
  const bool as_typed = std::all_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return n.starts_with(start); });
  if (names.size() == 1) {
    result.replaced = as_typed ? 0 : start.size();
    // `replaced` is 0 or the whole start, so this takes either the rest of the name or all of it.
    result.insertion = names.front().substr(start.size() - result.replaced);
    result.insertion.push_back(kPathSeparator);
    return result;
  }
  std::sort(names.begin(), names.end());
  std::size_t shared = names.front().size();
  for (const std::string& name : names)
    shared = shared_utf8_start(names.front().substr(0, shared), name);
  if (as_typed) {
    result.insertion = names.front().substr(start.size(), shared - start.size());
  } else if (const std::string_view common = std::string_view(names.front()).substr(0, shared);
             fits(common) && common != start) {
    // Names stored in different forms may share less than was typed; `fits(common)` keeps such a
    // short start from replacing typed letters.
    result.replaced = start.size();
    result.insertion = std::string(common);
  }
  result.candidates = std::move(names);
  return result;
}

}  // namespace tovren
