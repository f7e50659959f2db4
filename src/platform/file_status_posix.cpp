#include <sys/stat.h>

#include <string>

#include "platform/file_status.h"

namespace tovren {

namespace {

// The details of `path`, links followed; false when there are none.
bool status_of(std::string_view path, struct stat& st) {
  // The system call stops at a NUL byte, which would test a shorter path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string terminated(path);
  return ::stat(terminated.c_str(), &st) == 0;
}

}  // namespace

bool path_exists(std::string_view path) {
  struct stat st;
  return status_of(path, st);
}

bool is_directory(std::string_view path) {
  struct stat st;
  return status_of(path, st) && S_ISDIR(st.st_mode);
}

}  // namespace tovren
