#include "platform/file_status.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/win32/long_path.h"

namespace tovren {
namespace {

// Opening for no access at all follows links and needs no permission.
HANDLE open_for_no_access(const std::wstring& full) {
  return CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool path_exists(std::string_view path) {
  const std::wstring full = long_path(path);
  if (full.empty()) return false;
  const HANDLE h = open_for_no_access(full);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  // A file in use by the system (a page file) cannot be opened even so; its
  // attributes still show that it is there, and it is no link to follow.
  const DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool is_directory(std::string_view path) {
  const std::wstring full = long_path(path);
  if (full.empty()) return false;
  // Opened as `path_exists` opens it, the handle shows the link's target.
  const HANDLE h = open_for_no_access(full);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int listing_refusal(std::string_view path) {
  std::wstring pattern = long_path(path);
  if (pattern.empty()) return ENOENT;
  if (pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data;
  const HANDLE h =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    FindClose(h);
    return 0;
  }
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:  // an empty drive lists nothing, not even "."
      return 0;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return ENOTDIR;
    // Paths that name nothing at all.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of links
      return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

}  // namespace tovren
