#include "search/traversal.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/worker_pool.h"
#include "platform/directory.h"
#include "platform/failure.h"

namespace tovren {
namespace {

// oneTBB counts a task in its group before it allocates it, so a group whose
// run failed for want of memory could never be waited for: the failure ends
// the program here.
template <typename Work>
void run_in(tbb::task_group& group, Work&& work) {
  try {
    group.run(std::forward<Work>(work));
  } catch (...) {
    fail("the search failed", std::current_exception());
  }
}

// The report when even one directory at a time cannot be opened.
constexpr const char* kTooFewDescriptors =
    "too few file descriptors or too little memory to open one more folder";

std::string joined(const std::string& path, std::string_view name) {
  std::string full;
  full.reserve(path.size() + name.size() + 1);
  append_joined_path(full, path, name);
  return full;
}

// Runs `visit(i)` for every i below `count` on the pool's workers. Only the
// tasks of this loop run on a thread while it waits, so a wait inside a walk
// never starts an unrelated walk on top of it.
template <typename Visit>
void for_each_index(std::size_t count, Visit&& visit) {
  tbb::this_task_arena::isolate(
      [&] { tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { visit(i); }); });
}

// The entries directly inside the folder, listed in chunks so that workers
// match one chunk while the next is being read. Names are packed in one
// string per chunk, each followed by a NUL, so they can be asked of the
// directory.
struct TopChunk {
  // Small, since a folder may hold millions: a chunk's names fit 32 bits,
  // and a name never outgrows 16.
  struct Item {
    std::uint32_t offset;
    std::uint16_t length;
    EntryType type;
    bool walked = false;  // its subtree is searched in the second phase
  };
  std::string names;
  std::vector<Item> items;

  std::string_view name(const Item& item) const {
    return {names.data() + item.offset, item.length};
  }

  void add(const ListedEntry& entry) {
    items.push_back({static_cast<std::uint32_t>(names.size()),
                     static_cast<std::uint16_t>(entry.name.size()), entry.type});
    names.append(entry.name);
    names.push_back('\0');
  }
};

// The most entries of one chunk: enough that handing it to a worker pays.
constexpr std::size_t kChunkEntries = 8192;

// Lists `top` into `chunks` that grow from `first` entries to kChunkEntries:
// small first chunks put workers to use at once, later ones cost few
// hand-overs. `keep(entry)` chooses the entries a chunk holds, and
// `hand_over(chunk)` gets each chunk that holds some. Stops early once
// `done()` says so.
template <typename Keep, typename HandOver, typename Done>
void list_in_chunks(Directory& top, std::deque<TopChunk>& chunks, std::size_t first, Keep keep,
                    HandOver hand_over, Done done) {
  std::size_t limit = first;
  ListedEntry entry;
  bool more = true;
  while (more && !done()) {
    TopChunk& chunk = chunks.emplace_back();
    while (chunk.items.size() < limit && (more = top.next(entry))) {
      if (keep(entry)) chunk.add(entry);
    }
    if (!chunk.items.empty()) hand_over(chunk);
    limit = std::min(limit * 4, kChunkEntries);
  }
}

// Entries that the depth decision must look into: directories, links and
// entries listed without a type.
bool may_be_directory(const ListedEntry& entry) {
  return entry.type != EntryType::file && entry.type != EntryType::other;
}

// Whether `name` in `parent` is a directory, or a link to one, whose
// listing yields at least one entry; nullopt when it could not be opened for
// want of a descriptor. Opening it as a directory with links followed is the
// directory test and the first step of the listing at once.
std::optional<bool> is_nonempty_directory(const Directory& parent, std::string_view name) {
  Directory child;
  if (!child.open_in(parent, name, true)) {
    if (child.starved()) return std::nullopt;
    return false;
  }
  ListedEntry first;
  return child.next(first);
}

// The same test by path, with no other directory of the test open: that it
// cannot be opened then means it never will be.
bool is_nonempty_directory(const std::string& path) {
  Directory child;
  if (!child.open(path, true)) {
    if (child.starved()) fail(kTooFewDescriptors);
    return false;
  }
  ListedEntry first;
  return child.next(first);
}

// What a listing found to walk into when it found one subdirectory only.
struct OnlySubdirectory {
  std::string name;
  bool is_link = false;
  unsigned found = 0;  // subdirectories the listing found
};

// A directory's first entries are matched by the task that lists it; past
// this many, the rest are handed to other workers in batches of as many, so
// that one huge folder is matched by every thread while its lister reads on.
constexpr std::size_t kBatchEntries = 4096;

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
    run_in(tasks_, [this, item = SetAside{std::move(path), depth, follow_link}] {
      walk_from(item);
      take_up_set_aside();
    });
  }

  /// Walks the directory `name` of the open `parent`, whose path is
  /// `parent_path`, and all below it, on the calling worker.
  void walk_in(const Directory& parent, const std::string& parent_path, std::string_view name,
               unsigned depth, bool follow_link) {
    if (walk_stopped()) return;
    {
      Directory root;
      if (root.open_in(parent, name, follow_link)) {
        walk(root, joined(parent_path, name), depth);
      } else if (root.starved()) {
        set_aside(SetAside{joined(parent_path, name), depth, follow_link});
      }
    }
    take_up_set_aside();
  }

  /// Returns once every task has finished and every directory set aside has
  /// been walked. No other directory may be open meanwhile: were every one of
  /// them set aside again, none could ever be opened, and the program ends
  /// with a report rather than a short result.
  void finish() {
    for (;;) {
      tasks_.wait();
      std::vector<SetAside> left;
      {
        std::lock_guard guard(set_aside_lock_);
        left.swap(set_aside_);
        set_aside_count_.store(0, std::memory_order_relaxed);
      }
      if (left.empty() || walk_stopped()) return;
      // Nothing is open now: the first must open, or nothing ever will.
      if (!walk_from(left.back())) fail(kTooFewDescriptors);
      left.pop_back();
      for (SetAside& item : left) {
        run_in(tasks_, [this, item = std::move(item)] {
          walk_from(item);
          take_up_set_aside();
        });
      }
    }
  }

 private:
  // A directory that could not be opened for want of a descriptor, kept by
  // its path until one has been given back. Waiting for one instead, with a
  // directory of its own open, a worker could wait for ever on others that
  // wait in turn.
  struct SetAside {
    std::string path;
    unsigned depth;
    bool follow_link;
  };

  void set_aside(SetAside item) {
    std::lock_guard guard(set_aside_lock_);
    set_aside_.push_back(std::move(item));
    set_aside_count_.store(set_aside_.size(), std::memory_order_relaxed);
  }

  // Walks `item`'s directory; false when it had to be set aside again.
  bool walk_from(const SetAside& item) {
    Directory root;
    if (root.open(item.path, item.follow_link)) {
      walk(root, item.path, item.depth);
    } else if (root.starved()) {
      set_aside(item);
      return false;
    }
    return true;
  }

  // Called with no directory of the caller's open: a descriptor has just
  // been given back, so what was set aside may be walked now.
  void take_up_set_aside() {
    while (!walk_stopped() && set_aside_count_.load(std::memory_order_relaxed) > 0) {
      std::optional<SetAside> item;
      {
        std::lock_guard guard(set_aside_lock_);
        if (set_aside_.empty()) return;
        item.emplace(std::move(set_aside_.back()));
        set_aside_.pop_back();
        set_aside_count_.store(set_aside_.size(), std::memory_order_relaxed);
      }
      if (!walk_from(*item)) return;
    }
  }

  // Once the search has been stopped, no further entry or directory is begun.
  bool walk_stopped() const { return stopped_.load(std::memory_order_relaxed); }

  void stop_walking() {
    stopped_.store(true, std::memory_order_relaxed);
    tasks_.cancel();
  }

  // A directory's subdirectories get tasks of their own, which the owner
  // takes back at once unless a thief is quicker; but a folder that holds
  // just one is walked on by the same task, opened inside the directory just
  // listed and its path extended in place, so that a chain of folders
  // thousands deep costs neither a task per level nor lookups and copies of
  // ever longer paths.
  void walk(Directory& root, std::string path, unsigned depth) {
    Directory below[2];
    Directory* current = &root;
    for (int turn = 0;; turn = 1 - turn) {
      OnlySubdirectory only;
      if (!list_and_match(*current, path, depth, only) || only.found != 1) return;
      Directory& child = below[turn];
      const bool opened = child.open_in(*current, only.name, only.is_link);
      current->close();
      if (!opened) {
        if (child.starved()) set_aside(SetAside{joined(path, only.name), depth + 1, only.is_link});
        return;
      }
      current = &child;
      if (needs_separator(path)) path.push_back(kPathSeparator);
      path.append(only.name);
      ++depth;
    }
  }

  // Hands every entry of `directory` (at `path`, `depth` below the folder)
  // to the matcher and starts the walks of its subdirectories, but for an
  // only one, left in `only`. False once the walk is over.
  bool list_and_match(Directory& directory, const std::string& path, unsigned depth,
                      OnlySubdirectory& only) {
    std::vector<std::string> untyped;  // only where the listing gives no types
    std::optional<Batch> batch;
    std::size_t matched_here = 0;
    ListedEntry entry;
    while (directory.next(entry)) {
      if (walk_stopped()) return false;
      if (entry.type == EntryType::unknown) untyped.emplace_back(entry.name);
      if (matched_here >= kBatchEntries && hands_over()) {
        if (!batch) batch.emplace(Batch{path, depth, {}});
        batch->chunk.add(entry);
        if (batch->chunk.items.size() == kBatchEntries) {
          hand_over(std::move(*batch));
          batch.reset();
        }
        continue;
      }
      ++matched_here;
      if (!match_entry(context_,
                       WalkEntry{path, entry.name, depth + 1, entry.type, Phase::second})) {
        stop_walking();
        return false;
      }
      if (descends(entry.type, depth + 1)) {
        take_subdirectory(only, path, entry.name, entry.type, depth + 1);
      }
    }
    if (batch) hand_over(std::move(*batch));
    if (untyped.empty()) return true;
    // Asking for types one after another would leave the other workers idle
    // while each answer waits on a slow file system.
    std::vector<EntryType> types(untyped.size(), EntryType::unknown);
    for_each_index(untyped.size(), [&](std::size_t i) {
      if (walk_stopped()) return;
      const EntryType type = directory.type_of(untyped[i]);
      if (descends(type, depth + 1)) types[i] = type;
    });
    for (std::size_t i = 0; i < untyped.size(); ++i) {
      if (types[i] != EntryType::unknown) {
        take_subdirectory(only, path, untyped[i], types[i], depth + 1);
      }
    }
    return !walk_stopped();
  }

  // Entries of one directory, copied out of its listing for another worker.
  // Those without a type stay with the lister too, which asks for their
  // types while it still has the directory open.
  struct Batch {
    std::string path;
    unsigned depth;
    TopChunk chunk;
  };

  // Whether a lister may hand over one more batch. Bounded so that a folder
  // of millions, listed faster than it is matched, is not copied out whole.
  bool hands_over() const { return batches_.load(std::memory_order_relaxed) < batch_limit_; }

  void hand_over(Batch batch) {
    batches_.fetch_add(1, std::memory_order_relaxed);
    run_in(tasks_, [this, batch = std::move(batch)] {
      match_batch(batch);
      batches_.fetch_sub(1, std::memory_order_relaxed);
    });
  }

  void match_batch(const Batch& batch) {
    const unsigned depth = batch.depth + 1;
    for (const TopChunk::Item& item : batch.chunk.items) {
      if (walk_stopped()) return;
      const std::string_view name = batch.chunk.name(item);
      if (!match_entry(context_, WalkEntry{batch.path, name, depth, item.type, Phase::second})) {
        stop_walking();
        return;
      }
      if (descends(item.type, depth)) {
        start(joined(batch.path, name), depth, item.type == EntryType::symlink);
      }
    }
  }

  // Real directories are walked; of links, only those two levels down when
  // the depth level is 2, which fail to open unless they lead to a
  // directory.
  bool descends(EntryType type, unsigned depth) const {
    if (type == EntryType::directory) return true;
    return type == EntryType::symlink && depth_level_ == 2 && depth == 2;
  }

  // Takes note of the subdirectory `name` of `path`: the first is kept in
  // `only`; once there is a second, each is started on a task of its own.
  void take_subdirectory(OnlySubdirectory& only, const std::string& path, std::string_view name,
                         EntryType type, unsigned depth) {
    const bool is_link = type == EntryType::symlink;
    if (++only.found == 1) {
      only.name.assign(name);
      only.is_link = is_link;
      return;
    }
    if (only.found == 2) start(joined(path, only.name), depth, only.is_link);
    start(joined(path, name), depth, is_link);
  }

  const MatchContext& context_;
  const unsigned depth_level_;
  // As many batches as threads keeps every thread matching.
  const int batch_limit_ = tbb::this_task_arena::max_concurrency();
  std::atomic<int> batches_{0};  // handed over and not yet matched
  std::atomic<bool> stopped_{false};
  std::mutex set_aside_lock_;
  std::vector<SetAside> set_aside_;
  std::atomic<std::size_t> set_aside_count_{0};  // looked at without the lock
  tbb::task_group tasks_;
};

// The first phase: every entry directly inside the folder, matched by the
// workers chunk by chunk while the listing goes on; it also settles which of
// them the second phase walks. The chunks are kept for that.
void run_phase_one(const std::string& folder, unsigned depth_level, Directory& top,
                   std::deque<TopChunk>& chunks, const MatchContext& context) {
  const auto match_item = [&](const TopChunk& chunk, TopChunk::Item& item) {
    const std::string_view name = chunk.name(item);
    if (item.type == EntryType::unknown) item.type = top.type_of(name);
    // A stop does not end this phase early: the entries left are passed over.
    (void)match_entry(context, WalkEntry{folder, name, 1, item.type, Phase::first});
    // At level 2 a link at the top is only examined, never walked. A link
    // that leads to no directory fails to open as one when it is walked.
    item.walked =
        item.type == EntryType::directory || (depth_level == 1 && item.type == EntryType::symlink);
  };
  const auto match_chunk = [&](TopChunk& chunk) {
    for (TopChunk::Item& item : chunk.items) match_item(chunk, item);
  };
  tbb::task_group matching;
  const auto hand_over = [&](TopChunk& chunk) {
    // Without types, each entry waits on its own question: hand them out singly.
    const bool typed =
        std::all_of(chunk.items.begin(), chunk.items.end(),
                    [](const TopChunk::Item& item) { return item.type != EntryType::unknown; });
    if (typed) {
      run_in(matching, [&chunk, &match_chunk] { match_chunk(chunk); });
    } else {
      run_in(matching, [&chunk, &match_item] {
        for_each_index(chunk.items.size(),
                       [&](std::size_t i) { match_item(chunk, chunk.items[i]); });
      });
    }
  };
  list_in_chunks(
      top, chunks, 64, [](const ListedEntry&) { return true; }, hand_over, [] { return false; });
  matching.wait();
}

void run_phase_two(const std::string& folder, unsigned depth_level, Directory& top,
                   const std::deque<TopChunk>& chunks, const MatchContext& context) {
  // A folder may hold millions of subfolders: they are dealt out to the
  // workers as ranges, not queued as a task each.
  std::vector<std::pair<const TopChunk*, const TopChunk::Item*>> walked;
  for (const TopChunk& chunk : chunks) {
    for (const TopChunk::Item& item : chunk.items) {
      if (item.walked) walked.emplace_back(&chunk, &item);
    }
  }
  DeepWalk walk(context, depth_level);
  tbb::parallel_for(std::size_t{0}, walked.size(), [&](std::size_t i) {
    const auto [chunk, item] = walked[i];
    walk.walk_in(top, folder, chunk->name(*item), 1, item->type == EntryType::symlink);
  });
  // What is left is opened by its path: the top folder's descriptor may go.
  top.close();
  walk.finish();
}

}  // namespace

unsigned choose_depth_level(const std::string& folder) {
  Directory top;
  if (!top.open(folder, true)) {
    if (top.starved()) fail(kTooFewDescriptors);
    return 1;
  }
  // Subfolders that could not be opened for want of a descriptor, tested
  // once nothing else is open.
  std::mutex set_aside_lock;
  std::vector<std::string> set_aside;
  const auto test = [&](std::string_view name) {
    const std::optional<bool> deep = is_nonempty_directory(top, name);
    if (deep) return *deep;
    std::lock_guard guard(set_aside_lock);
    set_aside.emplace_back(name);
    return false;
  };
  const auto test_set_aside = [&] {
    top.close();
    return std::any_of(set_aside.begin(), set_aside.end(), [&](const std::string& name) {
      return is_nonempty_directory(joined(folder, name));
    });
  };
  // A folder usually answers at its first subfolder, which is tested here,
  // without waking the pool.
  ListedEntry entry;
  for (;;) {
    if (!top.next(entry)) return test_set_aside() ? 2 : 1;
    if (!may_be_directory(entry)) continue;
    if (test(entry.name)) return 2;
    break;
  }
  // The rest are tested by the workers while the listing goes on.
  std::atomic<bool> deep{false};
  run_on_worker_pool([&] {
    std::deque<TopChunk> chunks;
    tbb::task_group testing;
    const auto hand_over = [&](TopChunk& chunk) {
      run_in(testing, [&chunk, &deep, &test] {
        for_each_index(chunk.items.size(), [&](std::size_t i) {
          if (deep.load(std::memory_order_relaxed)) return;
          if (test(chunk.name(chunk.items[i]))) deep.store(true, std::memory_order_relaxed);
        });
      });
    };
    list_in_chunks(top, chunks, 4, may_be_directory, hand_over,
                   [&] { return deep.load(std::memory_order_relaxed); });
    testing.wait();
  });
  if (deep.load(std::memory_order_relaxed)) return 2;
  return test_set_aside() ? 2 : 1;
}

void search_tree(const std::string& folder, unsigned depth_level, const MatchContext& context) {
  run_on_worker_pool([&] {
    Directory top;  // kept open while the search asks about its entries
    if (!top.open(folder, true)) {
      if (top.starved()) fail(kTooFewDescriptors);
      return;
    }
    std::deque<TopChunk> chunks;
    run_phase_one(folder, depth_level, top, chunks, context);
    run_phase_two(folder, depth_level, top, chunks, context);
  });
}

}  // namespace tovren
