#include "platform/directory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/descriptor_table.h"
#include "platform/failure.h"
#include "platform/processor_count.h"
#include "platform/thread_spare.h"

namespace tovren {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Descriptors kept free of directories for what else opens one for a moment
// (a path too long for one call takes two at once).
constexpr long kSpareDescriptors = 4;

// Whether directories are counted at all: only where the limit is within
// reach of what a walk holds open. Set at start-up, before other threads.
bool budgeted = false;
// Directories that may still be opened, when they are counted.
std::atomic<long> descriptors_left{0};

bool take_descriptor() {
  if (!budgeted) return true;
  if (descriptors_left.fetch_sub(1, std::memory_order_acquire) > 0) return true;
  descriptors_left.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void give_descriptor() {
  if (budgeted) descriptors_left.fetch_add(1, std::memory_order_release);
}

bool is_starving(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

int open_at(int base, const char* path, bool follow_link) {
  int fd;
  do {
    fd = ::openat(base, path, kDirectoryFlags | (follow_link ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens a path too long for one call: each piece below the limit is opened
// relative to the directory reached so far.
int open_long(const std::string& path, bool follow_link) {
  constexpr std::size_t kPiece = PATH_MAX - 1;
  int base = AT_FDCWD;
  std::size_t start = 0;
  if (path.front() == '/') {
    base = open_at(AT_FDCWD, "/", true);
    if (base < 0) return -1;
    start = 1;
  }
  while (start < path.size()) {
    std::size_t end = path.size();
    if (end - start > kPiece) {
      end = path.rfind('/', start + kPiece);
      if (end == std::string::npos || end <= start) {
        if (base != AT_FDCWD) ::close(base);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const std::string piece = path.substr(start, end - start);
    const bool last = end == path.size();
    const int next = open_at(base, piece.c_str(), last ? follow_link : true);
    if (base != AT_FDCWD) ::close(base);
    if (next < 0) return -1;
    base = next;
    start = end + 1;
  }
  return base;
}

}  // namespace

void budget_directory_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // A walk holds about two directories per pool thread, which is twice the
  // processors: where the limit is far beyond that, counting costs more than
  // it could ever save, and a failed open is still set aside.
  const rlim_t plenty = 64 * static_cast<rlim_t>(logical_processor_count()) + 256;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > plenty) return;
  long open_now = 0;
  for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open_now;
  }
  const long room = static_cast<long>(limit.rlim_cur) - open_now - kSpareDescriptors;
  descriptors_left.store(room > 1 ? room : 1);
  budgeted = true;
}

Directory::~Directory() {
  close();
}

bool Directory::open(const std::string& path, bool follow_link) {
  close();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (!take_descriptor()) {
    starved_ = true;
    return false;
  }
  fd_ = path.size() < PATH_MAX ? open_at(AT_FDCWD, path.c_str(), follow_link)
                               : open_long(path, follow_link);
  return opened();
}

bool Directory::open_in(const Directory& parent, std::string_view name, bool follow_link) {
  close();
  if (parent.fd_ < 0 || name.empty()) return false;
  parent.check_here();
  if (!take_descriptor()) {
    starved_ = true;
    return false;
  }
  fd_ = open_at(parent.fd_, name.data(), follow_link);
  return opened();
}

bool Directory::open_in(const Directory& parent, std::string_view parent_path,
                        std::string_view name, bool follow_link) {
  if (parent.usable_here()) return open_in(parent, name, follow_link);
  close();
  if (parent.fd_ < 0 || name.empty()) return false;
  return open(joined_path(parent_path, name), follow_link);
}

bool Directory::usable_here() const {
  return table_ == descriptor_table_mark();
}

void Directory::check_here() const {
  if (fd_ >= 0 && !usable_here()) {
    fail("a folder's descriptor was used on a thread that does not hold it");
  }
}

bool Directory::opened() {
  if (fd_ >= 0) {
    table_ = descriptor_table_mark();
    return true;
  }
  starved_ = is_starving(errno);
  give_descriptor();
  return false;
}

namespace {

EntryType type_at(int base, const char* path) {
  struct stat st;
  if (::fstatat(base, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::unknown;
  if (S_ISDIR(st.st_mode)) return EntryType::directory;
  if (S_ISLNK(st.st_mode)) return EntryType::symlink;
  if (S_ISREG(st.st_mode)) return EntryType::file;
  return EntryType::other;
}

}  // namespace

EntryType Directory::type_of(std::string_view name) const {
  if (fd_ < 0) return EntryType::unknown;
  check_here();
  return type_at(fd_, name.data());
}

EntryType Directory::type_of(std::string_view path, std::string_view name) const {
  if (fd_ < 0 || usable_here()) return type_of(name);
  const std::string joined = joined_path(path, name);
  if (joined.size() < PATH_MAX) return type_at(AT_FDCWD, joined.c_str());
  // Too long for one call: asked inside the directory, opened anew here.
  Directory here;
  if (!here.open(std::string(path), true)) return EntryType::unknown;
  return here.type_of(name);
}

bool Directory::read_state_of(std::string_view name, bool follow_link,
                              DirectoryState& state) const {
  if (fd_ < 0 || name.empty()) return false;
  check_here();
  return read_state_at(fd_, name.data(), follow_link ? 0 : AT_SYMLINK_NOFOLLOW, state);
}

bool Directory::read_state_of(std::string_view path, std::string_view name, bool follow_link,
                              DirectoryState& state) const {
  if (fd_ < 0 || name.empty()) return false;
  if (usable_here()) return read_state_of(name, follow_link, state);
  const std::string joined = joined_path(path, name);
  return joined.size() < PATH_MAX &&
         read_state_at(AT_FDCWD, joined.c_str(), follow_link ? 0 : AT_SYMLINK_NOFOLLOW, state);
}

void Directory::close() {
  if (fd_ >= 0) {
    check_here();
    release();
    give_descriptor();
  }
  fd_ = -1;
  starved_ = false;
  listed_whole_ = false;
  batch_.reset();
}

}  // namespace tovren
