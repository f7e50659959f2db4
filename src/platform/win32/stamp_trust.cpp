// Which Windows volumes stamp a directory on every change of its entries:
// NTFS and ReFS do, with this machine's clock; a remote volume does with its
// server's; FAT and exFAT keep folder stamps coarse, and not every driver
// keeps them.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/directory.h"
#include "text/utf16.h"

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

FileSystemTrust trust_of_kind(const FileSystemKind& kind) {
  // Wine gives its Unix mounts (/proc, /sys, /dev, the cgroups) serial 0,
  // equal file IDs and equal stamps: one's listing would stand for another's.
  if (!kind.told_apart) return {};
  if (kind.name.starts_with("FAT") || kind.name == "exFAT") return {};
  if (kind.remote) return {StampTrust::share};
  if (kind.name == "NTFS" || kind.name == "ReFS") return {StampTrust::local};
  return {};
}

FileSystemTrust Directory::stamp_trust() const {
  if (handle_ == nullptr) return {};
  wchar_t name[MAX_PATH + 1] = {};
  DWORD serial = 0;
  if (!GetVolumeInformationByHandleW(handle_, nullptr, 0, &serial, nullptr, nullptr, name,
                                     MAX_PATH + 1)) {
    return {};
  }
  FileSystemKind kind;
  append_utf16_as_utf8(std::wstring_view(name), kind.name);
  kind.remote = is_remote(handle_, path_);
  kind.told_apart = serial != 0;
  return trust_of_kind(kind);
}

}  // namespace tovren
