// Makes, through the Win32 API, the entries that the Windows tests search but
// that no Unix call can make: symbolic links, junctions and names that are
// not valid UTF-16. Exits 0 when the entry now exists, 1 otherwise.
//
//   win32_links symlink LINK TARGET     a directory symbolic link
//   win32_links junction LINK TARGET    a junction (TARGET absolute)
//   win32_links lone-surrogate FOLDER   FOLDER\bad<U+D800>name, a folder

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The layout of a mount point's reparse data (ntifs.h, which mingw lacks).
struct MountPointData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  wchar_t names[2 * MAX_PATH + 8];
};

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Some systems (Wine 8) answer that they made a link and make nothing.
bool made(bool reported, const std::wstring& path) {
  if (reported && !exists(path)) {
    std::fputs("win32_links: reported as made, but nothing is there\n", stderr);
    std::exit(1);
  }
  return reported;
}

bool make_symlink(const std::wstring& link, const std::wstring& target) {
  // Unprivileged creation needs developer mode on Windows 10 and later.
  return made(CreateSymbolicLinkW(
                  link.c_str(), target.c_str(),
                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0,
              link);
}

bool make_junction(const std::wstring& link, const std::wstring& target) {
  if (target.size() > MAX_PATH || !CreateDirectoryW(link.c_str(), nullptr)) return false;
  const HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  MountPointData data{};
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::memcpy(data.names, substitute.c_str(), substitute_bytes + sizeof(wchar_t));
  std::memcpy(data.names + substitute.size() + 1, target.c_str(), print_bytes + sizeof(wchar_t));
  data.substitute_length = substitute_bytes;
  data.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
  data.print_length = print_bytes;
  data.data_length = static_cast<WORD>(8 + substitute_bytes + print_bytes + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, 8 + data.data_length, nullptr,
                                  0, &returned, nullptr) != 0;
  CloseHandle(h);
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok;
}

bool make_lone_surrogate_folder(const std::wstring& folder) {
  std::wstring path = folder + L"\\bad";
  path.push_back(static_cast<wchar_t>(0xD800));
  path += L"name";
  return made(CreateDirectoryW(path.c_str(), nullptr) != 0, path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  bool made = false;
  if (command == L"symlink" && argc == 4) {
    made = make_symlink(argv[2], argv[3]);
  } else if (command == L"junction" && argc == 4) {
    made = make_junction(argv[2], argv[3]);
  } else if (command == L"lone-surrogate" && argc == 3) {
    made = make_lone_surrogate_folder(argv[2]);
  } else {
    std::fputs("win32_links: unknown command\n", stderr);
    return 2;
  }
  if (!made) std::fprintf(stderr, "win32_links: not made (error %lu)\n", GetLastError());
  return made ? 0 : 1;
}
