// The floor a search is measured against: every directory below a root read
// in parallel with raw getdents64 calls, on twice as many threads as there are
// processors, and nothing done with the names but counting them. It shares no
// code with the program, so it stays the limit a walk can reach here.
//
//   walk_floor ROOT    prints the number of entries below ROOT
//
// The root is followed when it is a link; links below it are counted, never
// entered. An entry listed without a type (some network and FUSE file
// systems) is asked with a stat, as any walker must. Each directory is opened
// inside its parent, so depth is bounded by nothing but the file system.
#include <dirent.h>
#include <fcntl.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr std::size_t kBufferBytes = 32 * 1024;
constexpr rlim_t kTableSlots = 4096;
// Links below the root are never entered.
constexpr int kOpenChild = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The head of the kernel's record; glibc declares no type for it. The name
// follows the type byte.
struct DirentHead {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr std::size_t kNameOffset = offsetof(DirentHead, d_type) + 1;

// An open directory that children still waiting to be opened hold on to; it
// closes when the last of them has opened its own.
struct OpenDirectory {
  explicit OpenDirectory(int descriptor) : fd(descriptor) {}
  ~OpenDirectory() { ::close(fd); }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  int fd;
};

class Walk {
 public:
  /// Opens the root; false, with errno set, when it cannot be listed.
  bool start(const char* root) {
    const int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    tasks_.run([this, fd] { list(fd); });
    return true;
  }

  void wait() { tasks_.wait(); }

  std::uint64_t entries() const { return entries_.load(std::memory_order_relaxed); }

 private:
  // A task that opens one directory inside its parent, lets the parent go and
  // lists it. TBB calls a task's function as const, hence the mutable parent.
  struct Enter {
    Walk* walk;
    mutable std::shared_ptr<OpenDirectory> parent;
    std::string name;
    void operator()() const {
      const int fd = ::openat(parent->fd, name.c_str(), kOpenChild);
      parent.reset();
      if (fd >= 0) walk->list(fd);
    }
  };

  void enter(const std::shared_ptr<OpenDirectory>& parent, const char* name) {
    tasks_.run(Enter{this, parent, name});
  }

  // Lists a directory and hands all its subdirectories but the last to other
  // tasks; this task goes on into the last, so a chain of single folders
  // costs no task switch per level.
  void list(int fd) {
    thread_local std::array<char, kBufferBytes> buffer;
    std::uint64_t seen = 0;
    std::string last;
    while (fd >= 0) {
      auto self = std::make_shared<OpenDirectory>(fd);
      bool has_last = false;
      for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (long at = 0; at < got;) {
          const char* record = buffer.data() + at;
          const auto* entry = reinterpret_cast<const DirentHead*>(record);
          at += entry->d_reclen;
          const char* name = record + kNameOffset;
          if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
          ++seen;
          unsigned char type = entry->d_type;
          if (type == DT_UNKNOWN) {
            struct stat status;
            if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
              type = DT_DIR;
          }
          if (type != DT_DIR) continue;
          if (has_last) enter(self, last.c_str());
          last.assign(name);
          has_last = true;
        }
      }
      fd = has_last ? ::openat(fd, last.c_str(), kOpenChild) : -1;
    }
    entries_.fetch_add(seen, std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> entries_{0};
  tbb::task_group tasks_;
};

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_floor ROOT\n");
    return 2;
  }
  // Directories wait open for their children, a hundred or so at a time. The
  // kernel grows a process's descriptor table as it fills, and in a process
  // with threads each growth waits for an RCU grace period: the table is
  // grown here, while there is one thread, so no reader ever waits for it.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t top = files.rlim_cur > kTableSlots ? kTableSlots : files.rlim_cur;
    if (top > 3 && ::dup2(STDERR_FILENO, static_cast<int>(top - 1)) >= 0)
      ::close(static_cast<int>(top - 1));
  }
  const int threads = 2 * processors();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(threads));
  tbb::task_arena arena(threads);
  Walk walk;
  int failure = 0;
  // Tasks go to the arena of the thread that starts them, so the root is
  // opened inside it.
  arena.execute([&] {
    if (!walk.start(argv[1])) {
      failure = errno;
      return;
    }
    walk.wait();
  });
  if (failure != 0) {
    std::fprintf(stderr, "walk_floor: %s: %s\n", argv[1], std::strerror(failure));
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(walk.entries()));
  return 0;
}
