#include "platform/folder_completion.h"

#include <algorithm>

#include "platform/directory.h"
#include "platform/file_status.h"
#include "platform/path.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// The length of the longest common start of `a` and `b`, not cutting a
// character in two.
std::size_t shared_length(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  const std::size_t limit = std::min(a.size(), b.size());
  while (n < limit && a[n] == b[n]) ++n;
  // Back to the start of a character.
  if (n < limit) {
    while (n > 0 && is_utf8_continuation(a[n])) --n;
  }
  return n;
}

}  // namespace

FolderCompletion complete_folder(std::string_view typed) {
  // The answer is trimmed, so blanks before the path are no part of it.
  while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.remove_prefix(1);
  std::size_t split = typed.size();
  while (split > 0 && !is_path_separator(typed[split - 1])) --split;
  const std::string folder(split == 0 ? std::string_view(".") : typed.substr(0, split));
  const std::string_view start = typed.substr(split);

  std::vector<std::string> names;
  Directory directory;
  if (directory.open(folder, true)) {
    ListedEntry entry;
    while (directory.next(entry)) {
      if (!entry.name.starts_with(start)) continue;
      if (entry.name.starts_with('.') && !start.starts_with('.')) continue;
      bool is_folder = entry.type == EntryType::directory;
      if (entry.type == EntryType::symlink || entry.type == EntryType::unknown) {
        is_folder = is_directory(joined_path(folder, entry.name));
      }
      if (is_folder) names.emplace_back(entry.name);
    }
  }

  FolderCompletion result;
  if (names.empty()) return result;
  if (names.size() == 1) {
    result.insertion = names.front().substr(start.size());
    result.insertion.push_back(kPathSeparator);
    return result;
  }
  std::sort(names.begin(), names.end());
  std::size_t shared = names.front().size();
  for (const std::string& name : names)
    shared = shared_length(names.front().substr(0, shared), name);
  result.insertion = names.front().substr(start.size(), shared - start.size());
  result.candidates = std::move(names);
  return result;
}

}  // namespace tovren
