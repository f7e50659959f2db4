#include <windows.h>

#include <string>

#include "platform/directory.h"
#include "platform/long_path_win32.h"
#include "platform/thread_spare.h"
#include "text/utf16.h"

namespace tovren {
namespace {

// Symbolic links and junctions stand for another name; other reparse points
// (cloud placeholders, deduplicated files) are the object itself. Wine gives
// its links no tag at all.
bool is_link_tag(DWORD tag) {
  return tag == 0 || IsReparseTagNameSurrogate(tag);
}

EntryType type_from_find_data(const WIN32_FIND_DATAW& data) {
  const DWORD attributes = data.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(data.dwReserved0)) {
    return EntryType::symlink;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::other;
  return EntryType::file;
}

// No name of a file may hold these; to the find calls they are wildcards.
bool has_wildcard(std::wstring_view name) {
  return name.find_first_of(L"*?<>\"") != std::wstring_view::npos;
}

// The entry's own details, links not followed.
bool find_own_data(const std::wstring& path, WIN32_FIND_DATAW& data) {
  // Only the last component is a pattern to the find calls.
  if (has_wildcard(std::wstring_view(path).substr(path.find_last_of(L'\\') + 1))) return false;
  const HANDLE h =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

bool is_link(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return false;
  }
  WIN32_FIND_DATAW data;
  return !find_own_data(path, data) || type_from_find_data(data) == EntryType::symlink;
}

}  // namespace

// The find data of the entry in hand and its name in UTF-8.
struct Directory::Batch {
  WIN32_FIND_DATAW data;
  std::string name;  // std::string keeps a NUL after it
};

namespace {

// `path_` with `name` (UTF-8) after it; empty when the name is not UTF-8.
std::wstring joined(const std::wstring& directory, std::string_view name) {
  std::wstring path = directory;
  if (!append_utf8_as_utf16(name, path)) return {};
  return path;
}

}  // namespace

void budget_directory_descriptors() {
  // Find handles come from no small per-process table: nothing to budget.
}

Directory::Directory() : batch_(nullptr, ThreadSpare<Batch>::give) {}

Directory::~Directory() {
  close();
}

bool Directory::open(const std::string& path, bool follow_link) {
  close();
  std::wstring full = long_path(path);
  return !full.empty() && open_long(std::move(full), follow_link);
}

bool Directory::open_long(std::wstring full, bool follow_link) {
  if (!follow_link && is_link(full)) return false;
  if (full.back() != L'\\') full.push_back(L'\\');
  path_ = std::move(full);
  path_.push_back(L'*');
  batch_.reset(ThreadSpare<Batch>::take());
  const HANDLE h = FindFirstFileExW(path_.c_str(), FindExInfoBasic, &batch_->data,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  path_.pop_back();
  if (h != INVALID_HANDLE_VALUE) {
    handle_ = h;
    first_pending_ = true;
    return true;
  }
  batch_.reset();
  // Only the root of a drive lists nothing at all, not even "." and "..".
  if (error == ERROR_FILE_NOT_FOUND) {
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return true;
    }
  }
  path_.clear();
  return false;
}

bool Directory::open_in(const Directory& parent, std::string_view name, bool follow_link) {
  close();
  if (parent.path_.empty() || name.empty()) return false;
  std::wstring full = joined(parent.path_, name);
  if (full.empty() || is_too_long_for_windows(full.size() + 2) ||
      has_wildcard(std::wstring_view(full).substr(parent.path_.size()))) {
    return false;
  }
  // Opened by its whole long path: Windows has no call that lists a name
  // inside an open directory.
  return open_long(std::move(full), follow_link);
}

bool Directory::next(ListedEntry& entry) {
  if (handle_ == nullptr) return false;
  Batch& b = *batch_;
  for (;;) {
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileW(handle_, &b.data)) {
      // The directory stays open: what it listed may still be opened in it.
      FindClose(handle_);
      handle_ = nullptr;
      batch_.reset();
      return false;
    }
    const wchar_t* name = b.data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    b.name.clear();
    append_utf16_as_utf8(std::wstring_view(name), b.name);
    entry.name = b.name;
    entry.type = type_from_find_data(b.data);
    return true;
  }
}

EntryType Directory::type_of(std::string_view name) const {
  if (path_.empty()) return EntryType::unknown;
  const std::wstring path = joined(path_, name);
  WIN32_FIND_DATAW data;
  if (path.empty() || !find_own_data(path, data)) return EntryType::unknown;
  return type_from_find_data(data);
}

void Directory::close() {
  if (handle_ != nullptr) FindClose(handle_);
  handle_ = nullptr;
  first_pending_ = false;
  path_.clear();
  batch_.reset();
}

}  // namespace tovren
