#include "search/traversal.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <string>
#include <vector>

#include "control/worker_pool.h"
#include "platform/directory.h"

namespace tovren {
namespace {

// Runs `visit(i)` for every i below `count` on the pool's workers. Only the
// tasks of this loop run on a thread while it waits, so a wait inside a walk
// never starts an unrelated walk on top of it.
template <typename Visit>
void for_each_index(std::size_t count, Visit&& visit) {
  tbb::this_task_arena::isolate(
      [&] { tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { visit(i); }); });
}

// The entries directly inside the folder. Names are packed in one string,
// each followed by a NUL, so that they can be asked of the directory.
struct TopLevel {
  struct Item {
    std::size_t offset;
    std::size_t length;
    EntryType type;
    bool walked = false;  // its subtree is searched in the second phase
  };
  Directory directory;  // kept open while the search asks about its entries
  std::string names;
  std::vector<Item> items;

  std::string_view name(const Item& item) const {
    return {names.data() + item.offset, item.length};
  }

  /// Lists `folder`, following it when it is a link; false when it cannot be opened.
  bool list(const std::string& folder) {
    if (!directory.open(folder, true)) return false;
    ListedEntry entry;
    while (directory.next(entry)) {
      items.push_back({names.size(), entry.name.size(), entry.type});
      names.append(entry.name);
      names.push_back('\0');
    }
    return true;
  }
};

// True when `name` in `parent` is a directory, or a link to one, whose
// listing yields at least one entry. Only links and entries listed without
// a type are asked for what they are.
bool is_nonempty_directory(const Directory& parent, std::string_view name, EntryType type) {
  if (type == EntryType::file || type == EntryType::other) return false;
  if (type != EntryType::directory && !parent.is_directory_followed(name)) return false;
  Directory child;
  if (!child.open_in(parent, name, true)) return false;
  ListedEntry first;
  return child.next(first);
}

// A subdirectory that a listing found to walk into.
struct Subdirectory {
  std::string path;
  std::size_t name_offset = 0;  // where its own name starts in `path`
  bool is_link = false;

  std::string_view name() const { return std::string_view(path).substr(name_offset); }
};

// The second phase: every directory reached is listed by one task; idle
// workers steal the tasks, so one huge subtree keeps every thread busy. Each
// open directory owns its listing buffer, so tasks may run in any nesting.
class DeepWalk {
 public:
  DeepWalk(const MatchContext& context, unsigned depth_level)
      : context_(context), depth_level_(depth_level) {}

  /// Walks the directory at `path`, `depth` levels below the folder, and all
  /// below it, on a task of its own.
  void start(std::string path, unsigned depth, bool follow_link) {
    tasks_.run(
        [this, path = std::move(path), depth, follow_link] { walk(path, depth, follow_link); });
  }

  /// Returns once every task has finished.
  void wait() { tasks_.wait(); }

 private:
  // Once the search has been stopped, no further entry or directory is begun.
  bool over() const { return over_.load(std::memory_order_relaxed); }

  void end() {
    over_.store(true, std::memory_order_relaxed);
    tasks_.cancel();
  }

  // The last subdirectory a listing finds is walked next by the same task,
  // opened inside the directory just listed, so a chain of folders thousands
  // deep costs no lookups of ever longer paths; the others get tasks of
  // their own.
  void walk(std::string path, unsigned depth, bool follow_link) {
    Directory directories[2];
    int current = 0;
    if (!directories[current].open(path, follow_link)) return;
    for (;;) {
      Subdirectory next;
      if (!list(directories[current], path, depth, next) || next.path.empty()) return;
      Directory& child = directories[1 - current];
      const bool opened = child.open_in(directories[current], next.name(), next.is_link);
      directories[current].close();
      if (!opened) return;
      current = 1 - current;
      path = std::move(next.path);
      ++depth;
    }
  }

  // Hands every entry of `directory` (at `path`, `depth` below the folder)
  // to the matcher and leaves in `last` the last subdirectory to walk.
  // False once the walk is over.
  bool list(Directory& directory, const std::string& path, unsigned depth, Subdirectory& last) {
    std::vector<std::string> untyped;  // only where the listing gives no types
    ListedEntry entry;
    while (directory.next(entry)) {
      if (over()) return false;
      if (match_entry(context_, WalkEntry{path, entry.name, depth + 1, entry.type}, PhaseTwo{})) {
        end();
        return false;
      }
      if (entry.type == EntryType::unknown) {
        untyped.emplace_back(entry.name);
      } else if (descends(directory, entry.name, entry.type, depth + 1)) {
        keep(last, path, entry.name, entry.type, depth + 1);
      }
    }
    if (untyped.empty()) return true;
    // Asking for types one after another would leave the other workers idle
    // while each answer waits on a slow file system.
    std::vector<EntryType> types(untyped.size(), EntryType::unknown);
    for_each_index(untyped.size(), [&](std::size_t i) {
      if (over()) return;
      const EntryType type = directory.type_of(untyped[i]);
      if (descends(directory, untyped[i], type, depth + 1)) types[i] = type;
    });
    for (std::size_t i = 0; i < untyped.size(); ++i) {
      if (types[i] != EntryType::unknown) keep(last, path, untyped[i], types[i], depth + 1);
    }
    return !over();
  }

  // Real directories are walked; of links, only those to a directory at the
  // depth the collection reaches when it is 2.
  bool descends(const Directory& directory, std::string_view name, EntryType type,
                unsigned depth) const {
    if (type == EntryType::directory) return true;
    return type == EntryType::symlink && depth_level_ == 2 && depth == 2 &&
           directory.is_directory_followed(name);
  }

  // Makes the subdirectory `name` of `path` the last one found, starting the
  // walk of the one it replaces.
  void keep(Subdirectory& last, const std::string& path, std::string_view name, EntryType type,
            unsigned depth) {
    if (!last.path.empty()) start(std::move(last.path), depth, last.is_link);
    last.path.clear();
    last.path.reserve(path.size() + name.size() + 1);
    append_joined_path(last.path, path, name);
    last.name_offset = last.path.size() - name.size();
    last.is_link = type == EntryType::symlink;
  }

  const MatchContext& context_;
  const unsigned depth_level_;
  std::atomic<bool> over_{false};
  tbb::task_group tasks_;
};

// The first phase: every entry directly inside the folder, in parallel; it
// also settles which of them the second phase walks.
void run_phase_one(const std::string& folder, unsigned depth_level, TopLevel& top,
                   const MatchContext& context) {
  for_each_index(top.items.size(), [&](std::size_t i) {
    TopLevel::Item& item = top.items[i];
    const std::string_view name = top.name(item);
    if (item.type == EntryType::unknown) item.type = top.directory.type_of(name);
    match_entry(context, WalkEntry{folder, name, 1, item.type});
    // At level 2 a link at the top is only examined, never walked.
    item.walked =
        item.type == EntryType::directory || (depth_level == 1 && item.type == EntryType::symlink &&
                                              top.directory.is_directory_followed(name));
  });
}

void run_phase_two(const std::string& folder, unsigned depth_level, const TopLevel& top,
                   const MatchContext& context) {
  DeepWalk walk(context, depth_level);
  for (const TopLevel::Item& item : top.items) {
    if (!item.walked) continue;
    std::string path;
    append_joined_path(path, folder, top.name(item));
    walk.start(std::move(path), 1, item.type == EntryType::symlink);
  }
  walk.wait();
}

}  // namespace

unsigned choose_depth_level(const std::string& folder) {
  std::atomic<bool> deep{false};
  run_on_worker_pool([&] {
    TopLevel top;
    if (!top.list(folder)) return;
    tbb::task_group_context decided;
    tbb::parallel_for(
        std::size_t{0}, top.items.size(),
        [&](std::size_t i) {
          const TopLevel::Item& item = top.items[i];
          if (deep.load(std::memory_order_relaxed)) return;
          if (is_nonempty_directory(top.directory, top.name(item), item.type)) {
            deep.store(true, std::memory_order_relaxed);
            decided.cancel_group_execution();
          }
        },
        decided);
  });
  return deep.load(std::memory_order_relaxed) ? 2 : 1;
}

void search_tree(const std::string& folder, unsigned depth_level, const MatchContext& context) {
  run_on_worker_pool([&] {
    TopLevel top;
    if (!top.list(folder)) return;
    run_phase_one(folder, depth_level, top, context);
    run_phase_two(folder, depth_level, top, context);
  });
}

}  // namespace tovren
