// The listing on any POSIX system, through readdir.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/directory.h"
#include "platform/posix/listed_type.h"
#include "platform/thread_spare.h"

namespace tovren {

// The directory stream, which owns the descriptor from the first `next` on:
// it is kept to the close, since what was listed may still be opened inside.
struct Directory::Batch {
  DIR* stream = nullptr;
  bool ended = false;
};

Directory::Directory() : batch_(nullptr, ThreadSpare<Batch>::give) {}

bool Directory::next(ListedEntry& entry) {
  if (fd_ < 0) return false;
  if (batch_ == nullptr) {
    batch_.reset(ThreadSpare<Batch>::take());
    *batch_ = Batch{};
    batch_->stream = ::fdopendir(fd_);
    batch_->ended = batch_->stream == nullptr;
  }
  Batch& b = *batch_;
  while (!b.ended) {
    errno = 0;
    const dirent* record = ::readdir(b.stream);
    if (record == nullptr) {
      // The end leaves errno alone; an error sets it.
      listed_whole_ = errno == 0;
      b.ended = true;
      break;
    }
    const std::string_view name(record->d_name);
    if (name == "." || name == "..") continue;
    entry.name = name;
#ifdef DT_UNKNOWN
    entry.type = type_from_listing(record->d_type);
#else
    entry.type = EntryType::unknown;  // this system's listings give no types
#endif
    return true;
  }
  return false;
}

void Directory::release() {
  if (batch_ != nullptr && batch_->stream != nullptr) {
    ::closedir(batch_->stream);
    batch_->stream = nullptr;
  } else {
    ::close(fd_);
  }
  batch_.reset();
}

}  // namespace tovren
