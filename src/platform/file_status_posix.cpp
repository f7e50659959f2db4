#include <sys/stat.h>

#include <string>

#include "platform/file_status.h"

namespace tovren {

bool path_exists(std::string_view path) {
  // The system call stops at a NUL byte, which would test a shorter path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string terminated(path);
  struct stat st;
  return ::stat(terminated.c_str(), &st) == 0;
}

}  // namespace tovren
