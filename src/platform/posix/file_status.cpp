#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

int listing_refusal(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return ENOENT;
  const std::string terminated(path);
  const int fd = ::open(terminated.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace tovren
