#include "platform/directory.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/thread_spare.h"
#include "platform/win32/long_path.h"
#include "text/utf16.h"

namespace tovren {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Symbolic links and junctions stand for another name; other reparse points
// (cloud placeholders, deduplicated files) are the object itself. Wine gives
// its links no tag at all.
bool is_link_tag(DWORD tag) {
  return tag == 0 || IsReparseTagNameSurrogate(tag);
}

EntryType type_from_attributes(DWORD attributes, DWORD tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(tag)) {
    return EntryType::symlink;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::other;
  return EntryType::file;
}

bool is_starving(DWORD error) {
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
         error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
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

// `directory` (ending in a separator) with `name` (UTF-8) after it; empty
// when the name is not UTF-8.
std::wstring joined(const std::wstring& directory, std::string_view name) {
  std::wstring path = directory;
  if (!append_utf8_as_utf16(name, path)) return {};
  return path;
}

// Opens the object at `path` (long form) as a directory, for `access`: a
// link is followed only when `follow_link`. Null, with the system's error
// kept, for anything else, links not followed included.
HANDLE open_directory(std::wstring path, DWORD access, bool follow_link) {
  // A separator at the end belongs only to a drive's root ("\\?\C:\"),
  // which without it would name the volume.
  if (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') path.pop_back();
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FILE_ATTRIBUTE_TAG_INFO own{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &own, sizeof own)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return nullptr;
  }
  if ((own.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow_link) {
    if (is_link_tag(own.ReparseTag)) {
      CloseHandle(h);
      SetLastError(ERROR_DIRECTORY);
      return nullptr;
    }
    // A placeholder or the like is the directory itself: opened in the
    // ordinary way, its file system's filter shows its contents.
    CloseHandle(h);
    h = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &own, sizeof own)) {
      own.FileAttributes = 0;
    }
  }
  if ((own.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    SetLastError(ERROR_DIRECTORY);
    return nullptr;
  }
  return h;
}

StampTime stamp_time(const LARGE_INTEGER& t) {
  // File times count 100 ns from 1601-01-01 UTC.
  constexpr long long kFrom1601To1970 = 116444736000000000LL;
  return StampTime(std::chrono::nanoseconds((t.QuadPart - kFrom1601To1970) * 100));
}

bool state_from_handle(HANDLE h, DirectoryState& state) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
  DirectoryState read;
  read.stamps.modified = stamp_time(basic.LastWriteTime);
  read.stamps.changed = stamp_time(basic.ChangeTime);
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    read.identity.device = id.VolumeSerialNumber;
    std::memcpy(&read.identity.low, id.FileId.Identifier, sizeof read.identity.low);
    std::memcpy(&read.identity.high, id.FileId.Identifier + sizeof read.identity.low,
                sizeof read.identity.high);
  } else {
    // Volumes older than the 128-bit IDs (FAT) still have 64-bit ones.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    read.identity.device = info.dwVolumeSerialNumber;
    read.identity.low =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  state = read;
  return true;
}

// Large enough that most directories come in one call, as the system's own
// listing asks for.
constexpr std::size_t kBatchBytes = 64 * 1024;

}  // namespace

// The records of one directory query, how far they have been handed out,
// and the name in hand in UTF-8.
struct Directory::Batch {
  alignas(LONGLONG) unsigned char bytes[kBatchBytes];
  DWORD offset = 0;
  bool filled = false;
  std::string name;  // std::string keeps a NUL after it
};

void budget_directory_descriptors() {
  // Handles come from no small per-process table: nothing to budget.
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
  const HANDLE h =
      open_directory(full, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, follow_link);
  if (h == nullptr) {
    starved_ = is_starving(GetLastError());
    return false;
  }
  handle_ = h;
  listed_ = false;
  if (full.back() != L'\\') full.push_back(L'\\');
  path_ = std::move(full);
  return true;
}

bool Directory::open_in(const Directory& parent, std::string_view name, bool follow_link) {
  close();
  if (parent.path_.empty() || name.empty()) return false;
  std::wstring full = joined(parent.path_, name);
  if (full.empty() || is_too_long_for_windows(full.size() + 1) ||
      has_wildcard(std::wstring_view(full).substr(parent.path_.size()))) {
    return false;
  }
  // Opened by its whole long path: the Win32 calls open no name inside an
  // open directory.
  return open_long(std::move(full), follow_link);
}

bool Directory::open_in(const Directory& parent, std::string_view, std::string_view name,
                        bool follow_link) {
  return open_in(parent, name, follow_link);
}

// A process's handles are valid on all its threads.
bool Directory::usable_here() const {
  return true;
}

bool Directory::next(ListedEntry& entry) {
  if (handle_ == nullptr || listed_) return false;
  if (batch_ == nullptr) {
    batch_.reset(ThreadSpare<Batch>::take());
    batch_->filled = false;
  }
  Batch& b = *batch_;
  for (;;) {
    if (!b.filled) {
      // The end comes as ERROR_NO_MORE_FILES (ERROR_FILE_NOT_FOUND for the
      // root of a drive, which lists nothing at all); an error ends it too.
      if (!GetFileInformationByHandleEx(handle_, FileFullDirectoryInfo, b.bytes, sizeof b.bytes)) {
        // The directory stays open: what it listed may still be opened in it.
        const DWORD error = GetLastError();
        listed_whole_ = error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND;
        listed_ = true;
        batch_.reset();
        return false;
      }
      b.filled = true;
      b.offset = 0;
    }
    const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(b.bytes + b.offset);
    if (record->NextEntryOffset == 0) {
      b.filled = false;
    } else {
      b.offset += record->NextEntryOffset;
    }
    const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
    if (name == L"." || name == L"..") continue;
    b.name.clear();
    append_utf16_as_utf8(name, b.name);
    entry.name = b.name;
    // A reparse point's tag is given where its extended attributes' size
    // would be.
    entry.type = type_from_attributes(record->FileAttributes, record->EaSize);
    return true;
  }
}

EntryType Directory::type_of(std::string_view name) const {
  if (path_.empty()) return EntryType::unknown;
  const std::wstring path = joined(path_, name);
  WIN32_FIND_DATAW data;
  if (path.empty() || !find_own_data(path, data)) return EntryType::unknown;
  return type_from_attributes(data.dwFileAttributes, data.dwReserved0);
}

EntryType Directory::type_of(std::string_view, std::string_view name) const {
  return type_of(name);
}

bool Directory::read_state(DirectoryState& state) const {
  return handle_ != nullptr && state_from_handle(handle_, state);
}

bool Directory::read_state_of(std::string_view name, bool follow_link,
                              DirectoryState& state) const {
  if (path_.empty() || name.empty()) return false;
  const std::wstring path = joined(path_, name);
  if (path.empty() || is_too_long_for_windows(path.size() + 1) ||
      has_wildcard(std::wstring_view(path).substr(path_.size()))) {
    return false;
  }
  // Reading the attributes needs no permission to list.
  const HANDLE h = open_directory(path, FILE_READ_ATTRIBUTES, follow_link);
  if (h == nullptr) return false;
  const bool read = state_from_handle(h, state);
  CloseHandle(h);
  return read;
}

bool Directory::read_state_of(std::string_view, std::string_view name, bool follow_link,
                              DirectoryState& state) const {
  return read_state_of(name, follow_link, state);
}

void Directory::close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  listed_ = false;
  listed_whole_ = false;
  starved_ = false;
  path_.clear();
  batch_.reset();
}

}  // namespace tovren
