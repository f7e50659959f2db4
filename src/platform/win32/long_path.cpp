#include "platform/win32/long_path.h"

#include <windows.h>

#include "text/utf16.h"

namespace tovren {

std::wstring long_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  std::wstring wide;
  if (!append_utf8_as_utf16(path, wide) || is_too_long_for_windows(wide.size())) return {};
  // Already in the long form, which Windows takes exactly as written.
  if (wide.starts_with(L"\\\\?\\")) return wide;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // the size needed, terminator included
  }
  if (is_too_long_for_windows(full.size() + 8)) return {};
  if (full.starts_with(L"\\\\.\\")) return full;  // a device, which has no long form
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace tovren
