// The floor a search is measured against: every directory below a root read
// in parallel, on as many threads as a search runs, with the same reader,
// and nothing else done with the names.
//
//   walk_floor ROOT    prints the number of entries below ROOT
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "control/processor_count.h"
#include "control/worker_pool.h"
#include "search/directory_reader.h"
#include "search/walk_entry.h"

namespace tovren {
namespace {

constexpr std::size_t kBatchBytes = 32 * 1024;

class FloorWalk {
 public:
  /// Reads `path` and, as tasks of their own, every directory below it.
  void spawn(std::string path, bool follow_link) {
    tasks_.run([this, path = std::move(path), follow_link] { read(path, follow_link); });
  }

  /// Waits until every directory spawned has been read.
  void wait() { tasks_.wait(); }

  /// Entries seen so far.
  std::uint64_t entries() const { return entries_.load(std::memory_order_relaxed); }

 private:
  // Walks on into the last subdirectory listed as a search does, opened
  // inside the directory just read.
  void read(const std::string& root, bool follow_link) {
    thread_local std::array<char, kBatchBytes> buffer;
    const std::string* path = &root;
    std::string below;
    std::string next;
    DirectoryReader reader;
    bool opened = false;
    std::uint64_t seen = 0;
    for (;;) {
      if (!opened && !reader.open(*path, follow_link)) break;
      next.clear();
      std::size_t next_name = 0;
      list_open_directory(reader, buffer,
                          [&](const DirectoryReader&, std::string_view name, EntryType type) {
                            ++seen;
                            if (type == EntryType::directory) {
                              if (!next.empty()) spawn(std::move(next), false);
                              next.clear();
                              next.reserve(path->size() + name.size() + 1);
                              append_joined_path(next, *path, name);
                              next_name = next.size() - name.size();
                            }
                            return true;
                          });
      if (next.empty()) break;
      DirectoryReader child;
      opened = child.open_in(reader, next.c_str() + next_name, false);
      reader.swap(child);
      below.swap(next);
      path = &below;
      follow_link = false;
    }
    entries_.fetch_add(seen, std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> entries_{0};
  tbb::task_group tasks_;
};

}  // namespace
}  // namespace tovren

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_floor ROOT\n");
    return 2;
  }
  const std::optional<std::size_t> threads =
      tovren::pool_thread_count(tovren::logical_processor_count());
  if (!threads) return 1;
  // The calling thread takes one of the arena's slots, so the threads that
  // read are as many as a search's workers.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, *threads);
  tbb::task_arena arena(static_cast<int>(*threads));
  tovren::FloorWalk walk;
  arena.execute([&] {
    walk.spawn(argv[1], true);
    walk.wait();
  });
  std::printf("%llu\n", static_cast<unsigned long long>(walk.entries()));
  return 0;
}
