// Which Windows volumes stamp a directory on every change of its entries:
// NTFS and ReFS do, with this machine's clock; a remote volume does with its
// server's; FAT and exFAT keep folder stamps coarse, and not every driver
// keeps them.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/directory.h"

namespace tovren {
namespace {

bool is_remote(HANDLE h, const std::wstring& path) {
  FILE_REMOTE_PROTOCOL_INFO protocol{};
  if (GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &protocol, sizeof protocol)) {
    return true;
  }
  // Where the system does not answer that question, the drive's type says.
  std::wstring root(path.size() + 1, L'\0');
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return false;
  }
  return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

}  // namespace

FileSystemTrust Directory::stamp_trust() const {
  if (handle_ == nullptr) return {};
  wchar_t kind[MAX_PATH + 1] = {};
  if (!GetVolumeInformationByHandleW(handle_, nullptr, 0, nullptr, nullptr, nullptr, kind,
                                     MAX_PATH + 1)) {
    return {};
  }
  const std::wstring_view name(kind);
  if (name.substr(0, 3) == L"FAT" || name == L"exFAT") return {};
  if (is_remote(handle_, path_)) return {StampTrust::share};
  if (name == L"NTFS" || name == L"ReFS") return {StampTrust::local};
  return {};
}

}  // namespace tovren
