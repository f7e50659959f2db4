#include "console/write_all.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovren {

int write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the stream non-blocking; wait until it drains.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

[[noreturn]] void terminate_process(int status) { ::_exit(status); }

bool prepare_standard_streams() {
  ::signal(SIGPIPE, SIG_IGN);
  // Likewise for output that outgrows the file size limit.
  ::signal(SIGXFSZ, SIG_IGN);
  const bool stdout_open = ::fcntl(1, F_GETFD) != -1;
  for (int fd : {0, 2}) {
    if (::fcntl(fd, F_GETFD) == -1) {
      const int stand_in = ::open("/dev/null", O_RDWR);
      if (stand_in >= 0 && stand_in != fd) {
        ::dup2(stand_in, fd);
        ::close(stand_in);
      }
    }
  }
  if (!stdout_open) {
    // Hold the number so that nothing opened later becomes standard output.
    const int stand_in = ::open("/dev/null", O_RDONLY);
    if (stand_in >= 0 && stand_in != 1) {
      ::dup2(stand_in, 1);
      ::close(stand_in);
    }
  }
  return stdout_open;
}

}  // namespace tovren
