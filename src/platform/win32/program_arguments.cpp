#include "platform/program_arguments.h"

#include <windows.h>

#include <string_view>

#include "text/utf16.h"

// The C runtime's own splitting of the wide command line, the one a wmain
// would receive; msvcrt.dll exports it, so no other library is needed.
struct StartupInfo {
  int new_mode;
};
extern "C" __declspec(dllimport) int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env,
                                                    int expand_wildcards, StartupInfo* info);

namespace tovren {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int wide_count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  StartupInfo info{0};
  if (__wgetmainargs(&wide_count, &wide, &env, 0, &info) != 0 || wide == nullptr) {
    // Without the wide form, the narrow one is all there is.
    return argc <= 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < wide_count; ++i) {
    std::string& argument = arguments.emplace_back();
    append_utf16_as_utf8(std::wstring_view(wide[i]), argument, LoneSurrogate::keep_invalid);
  }
  return arguments;
}

}  // namespace tovren
