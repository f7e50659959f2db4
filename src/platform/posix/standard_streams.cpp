/*
 * Readies descriptors 0, 1 and 2 at start-up, then reads, writes and probes them by direct system
 * calls. The preparation must come first, before other threads: it records whether input was
 * closed, which the reads and the end-of-input tests consult, since 0 then holds /dev/null and
 * looks open. Writes go on until all bytes are out or an error number is returned.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/ending_gate.h"

namespace tovren {
namespace {

// Set once at start-up, before any other thread exists.
bool input_was_closed = false;

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Puts /dev/null at `fd`, so the number stays taken.
void hold_number(int fd, int mode) {
  // The lowest free number is given, so this can land on `fd` itself; closing it then would free
  // the number again.
  const int stand_in = ::open("/dev/null", mode | O_CLOEXEC);
  if (stand_in >= 0 && stand_in != fd) {
    ::dup2(stand_in, fd);
    ::close(stand_in);
  }
}

}  // namespace

bool prepare_standard_streams() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  input_was_closed = !is_open(0);
  const bool output_open = is_open(1);
  if (input_was_closed) hold_number(0, O_RDONLY);
  // Opened for reading only, so a write to 1 still fails instead of vanishing into /dev/null.
  if (!output_open) hold_number(1, O_RDONLY);
  if (!is_open(2)) hold_number(2, O_WRONLY);
  return output_open;
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

int write_all(OutputStream stream, std::string_view bytes) {
  const int fd = stream == OutputStream::output ? STDOUT_FILENO : STDERR_FILENO;
  std::optional<GatedWrite> counted;
  // Lives until the return, so one object spans every partial write and wait; standard error gets
  // none.
  if (fd == STDOUT_FILENO) counted.emplace(bytes);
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
    // A write that returns 0 sets no errno, so EIO stands in for it.
    return n < 0 ? errno : EIO;
  }
  return 0;
}

long read_standard_input(std::span<char> buffer, int& error) {
  if (input_was_closed) {
    error = EBADF;
    return -1;
  }
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

bool standard_input_waiting() {
  if (input_was_closed) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool standard_input_has_ended() {
  if (input_was_closed) return true;
  struct stat status;
  if (::fstat(STDIN_FILENO, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) {
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    // A 10-byte file read up to offset 10 has ended, and so has an empty one at 0; a failed seek
    // gives -1 and answers false.
    return at >= 0 && at >= status.st_size;
  }
  if (!S_ISFIFO(status.st_mode)) return false;
  // Every writer gone and nothing left: a hang-up with nothing to read.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0;
}

// False for a terminal still connected: Ctrl-D ends one read there, but a later read can bring
// more.
bool standard_input_ends_for_good() {
  if (input_was_closed || ::isatty(STDIN_FILENO) != 1) return true;
  // A terminal that hung up reads as ended at once, again and again.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string_view error_text(int error) {
  return std::strerror(error);
}

}  // namespace tovren
