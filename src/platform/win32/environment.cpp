#include "platform/environment.h"

#include <windows.h>

#include <string>

#include "text/utf16.h"

namespace tovren {

std::optional<std::string> environment_variable(std::string_view name) {
  std::wstring wide_name;
  if (!append_utf8_as_utf16(name, wide_name)) return std::nullopt;
  // The process's own wide block: the C runtime's copy may have gone
  // through the ANSI code page, which loses what it cannot represent.
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // the size needed, terminator included
  }
  // A lone surrogate stays invalid, so that the value counts as no text.
  std::string utf8;
  append_utf16_as_utf8(std::wstring_view(value), utf8, LoneSurrogate::keep_invalid);
  return utf8;
}

}  // namespace tovren
