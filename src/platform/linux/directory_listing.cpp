// The listing on Linux: getdents64 fills a large buffer per system call,
// where readdir would copy each record once more.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/directory.h"
#include "platform/posix/listed_type.h"
#include "platform/thread_spare.h"

namespace tovren {
namespace {

// Large enough that most directories come in one system call.
constexpr std::size_t kBatchBytes = 32 * 1024;

}  // namespace

// The records of one getdents64 call and how far they have been handed out.
struct Directory::Batch {
  long filled = 0;
  long offset = 0;
  char bytes[kBatchBytes];
};

Directory::Directory() : batch_(nullptr, ThreadSpare<Batch>::give) {}

bool Directory::next(ListedEntry& entry) {
  if (fd_ < 0) return false;
  if (batch_ == nullptr) {
    batch_.reset(ThreadSpare<Batch>::take());
    batch_->filled = batch_->offset = 0;
  }
  Batch& b = *batch_;
  for (;;) {
    if (b.offset >= b.filled) {
      check_here();
      long n;
      do {
        n = ::syscall(SYS_getdents64, fd_, b.bytes, sizeof b.bytes);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        // The directory stays open: what it listed may still be opened in it.
        listed_whole_ = n == 0;
        batch_.reset();
        return false;
      }
      b.filled = n;
      b.offset = 0;
    }
    // glibc's dirent64 has the layout of the records getdents64 fills; the
    // fields are copied out, so the buffer needs no particular alignment.
    const char* record = b.bytes + b.offset;
    unsigned short length;
    std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
    b.offset += length;
    const std::string_view name(record + offsetof(struct dirent64, d_name));
    if (name == "." || name == "..") continue;
    entry.name = name;
    entry.type =
        type_from_listing(static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]));
    return true;
  }
}

void Directory::release() {
  ::close(fd_);
  batch_.reset();
}

}  // namespace tovren
