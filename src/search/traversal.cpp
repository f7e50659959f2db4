#include "search/traversal.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <array>
#include <atomic>
#include <vector>

#include "control/worker_pool.h"
#include "search/directory_reader.h"

namespace tovren {
namespace {

// Large enough that most directories come in one system call.
constexpr std::size_t kBatchBytes = 32 * 1024;

std::span<char> thread_batch_buffer() {
  thread_local std::array<char, kBatchBytes> buffer;
  return buffer;
}

// The entries directly inside the folder, names packed in one string.
struct TopLevel {
  struct Item {
    std::size_t offset;
    std::size_t length;
    EntryType type;
    bool directory_followed;  // passes the directory test (asked at level 1 only)
  };
  std::string names;
  std::vector<Item> items;

  std::string_view name(const Item& item) const {
    return {names.data() + item.offset, item.length};
  }
};

// The directory test, which follows a link, is only needed where links at
// the top can be walked: at depth level 1.
TopLevel list_top_level(const std::string& folder, unsigned depth_level) {
  TopLevel top;
  list_directory(folder, true, thread_batch_buffer(),
                 [&](const DirectoryReader& reader, std::string_view name, EntryType type) {
                   const bool dir = type == EntryType::directory ||
                                    (depth_level == 1 && type == EntryType::symlink &&
                                     reader.is_directory_followed(name));
                   top.items.push_back({top.names.size(), name.size(), type, dir});
                   top.names.append(name);
                   return true;
                 });
  return top;
}

// The second phase: every directory reached is read by one task; the tasks
// are stolen by idle workers, so one huge subtree keeps every thread busy.
class DeepWalk {
 public:
  DeepWalk(const MatchContext& context, unsigned depth_level)
      : context_(context), depth_level_(depth_level) {}

  void spawn(std::string path, unsigned depth, bool follow_link) {
    tasks_.run([this, path = std::move(path), depth, follow_link] {
      walk_directory(path, depth, follow_link);
    });
  }

  void wait() { tasks_.wait(); }

 private:
  bool finished() const { return decided_.load(std::memory_order_relaxed); }

  void decide() {
    decided_.store(true, std::memory_order_relaxed);
    tasks_.cancel();
  }

  // `depth` is the directory's own depth below the folder. The last
  // subdirectory listed is walked next by this task, opened inside the
  // directory just read: a chain of folders thousands deep then costs no
  // lookups of ever longer paths. The others go to tasks of their own.
  void walk_directory(const std::string& root, unsigned depth, bool follow_link) {
    const std::string* path = &root;
    std::string below;  // the path once this task has walked on below `root`
    std::string next;
    DirectoryReader reader;
    bool opened = false;
    for (;;) {
      if (finished()) return;
      if (context_.stopped->load()) return decide();
      if (!opened && !reader.open(*path, follow_link)) return;
      next.clear();
      std::size_t next_name = 0;
      bool next_follows = false;
      list_open_directory(
          reader, thread_batch_buffer(),
          [&](const DirectoryReader& listed, std::string_view name, EntryType type) {
            if (finished()) return false;
            const WalkEntry entry{*path, name, depth + 1, type};
            if (match_entry(context_, entry, PhaseTwo{})) {
              decide();
              return false;
            }
            if (descends(listed, entry)) {
              if (!next.empty()) spawn(std::move(next), depth + 1, next_follows);
              next.clear();
              next.reserve(path->size() + name.size() + 1);
              append_joined_path(next, *path, name);
              next_name = next.size() - name.size();
              next_follows = entry.type == EntryType::symlink;
            }
            return true;
          });
      if (next.empty()) return;
      DirectoryReader child;
      opened = child.open_in(reader, next.c_str() + next_name, next_follows);
      reader.swap(child);
      below.swap(next);
      path = &below;
      ++depth;
      follow_link = next_follows;
    }
  }

  // Real directories are walked; of links, only those to a directory at the
  // depth the collection reaches when it is 2.
  bool descends(const DirectoryReader& reader, const WalkEntry& entry) const {
    if (entry.type == EntryType::directory) return true;
    return entry.type == EntryType::symlink && depth_level_ == 2 && entry.depth == 2 &&
           reader.is_directory_followed(entry.name);
  }

  const MatchContext& context_;
  const unsigned depth_level_;
  std::atomic<bool> decided_{false};
  tbb::task_group tasks_;
};

void run_phase_one(const std::string& folder, const TopLevel& top, const MatchContext& context) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, top.items.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const TopLevel::Item& item = top.items[i];
                        match_entry(context, WalkEntry{folder, top.name(item), 1, item.type});
                      }
                    });
}

void run_phase_two(const std::string& folder, unsigned depth_level, const TopLevel& top,
                   const MatchContext& context) {
  DeepWalk walk(context, depth_level);
  for (const TopLevel::Item& item : top.items) {
    // At level 2 a link at the top is only examined, never walked.
    const bool walked =
        depth_level == 1 ? item.directory_followed : item.type == EntryType::directory;
    if (!walked) continue;
    std::string path;
    append_joined_path(path, folder, top.name(item));
    walk.spawn(std::move(path), 1, item.type == EntryType::symlink);
  }
  walk.wait();
}

// `name` is an entry of the open `parent`, as its listing handed it out.
bool is_nonempty_directory(const DirectoryReader& parent, std::string_view name, EntryType type) {
  if (type != EntryType::directory && !parent.is_directory_followed(name)) return false;
  DirectoryReader child;
  if (!child.open_in(parent, name.data(), true)) return false;
  // Any entry counts, whatever its type, so none is asked for.
  std::array<char, 4096> buffer;
  for (;;) {
    const long filled = child.read_batch(buffer);
    if (filled <= 0) return false;
    if (!for_each_in_batch(buffer.data(), filled,
                           [](std::string_view, EntryType) { return false; })) {
      return true;
    }
  }
}

}  // namespace

unsigned choose_depth_level(const std::string& folder) {
  std::array<char, kBatchBytes> buffer;
  bool deep = false;
  list_directory(folder, true, buffer,
                 [&](const DirectoryReader& reader, std::string_view name, EntryType type) {
                   deep = is_nonempty_directory(reader, name, type);
                   return !deep;
                 });
  return deep ? 2 : 1;
}

void search_tree(const std::string& folder, unsigned depth_level, const MatchContext& context) {
  run_on_worker_pool([&] {
    const TopLevel top = list_top_level(folder, depth_level);
    run_phase_one(folder, top, context);
    run_phase_two(folder, depth_level, top, context);
  });
}

}  // namespace tovren
