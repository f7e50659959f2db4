// A disk held in memory, for tests of the walk and of the cache in front of
// it: it lists with or without types, refuses chosen opens, runs out of
// descriptors where told to, cuts listings short, stamps its folders on
// every change with a clock the test moves, and can change a folder between
// its stamps and the end of its listing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/descriptor_table.h"
#include "platform/directory.h"
#include "platform/path.h"
#include "search/disk.h"

namespace tovren {

/// What the stand-in holds and how it answers. Paths are relative to the
/// searched folder, with "/"; "" is the folder itself.
struct StandInLayout {
  std::vector<std::string> dirs = {};
  std::vector<std::string> files = {};
  std::vector<std::pair<std::string, std::string>> links = {};  // path, the path it leads to
  bool typed = true;                                            // whether listings give types
  long descriptors = 0;                        // directories open at once; 0 for no limit
  std::vector<std::string> refused = {};       // opens fail, as for a folder one may not read
  std::vector<std::string> starved_once = {};  // the first open fails for want of a descriptor
  std::vector<std::string> never_opens = {};   // every open fails for want of a descriptor
  std::vector<std::string> unlistable = {};    // opens, but its listing fails at the first read
  std::vector<std::string> cut_short = {};     // listings fail half-way, as on an I/O error
};

/// The searched folder's path on a stand-in disk.
inline constexpr std::string_view kStandInFolder = "top";

class StandInDisk {
 public:
  /// Opens of one never-opening directory past which the walk is taken to
  /// retry it for ever: the process ends abnormally, so a test expecting a
  /// report fails rather than hangs.
  static constexpr long kRetriesForEver = 100000;

  /// The moment the stand-in's clock starts at: everything made then.
  static constexpr StampTime kMade = StampTime{} + std::chrono::hours(24 * 365 * 56);

  explicit StandInDisk(const StandInLayout& layout = {}) : layout_(layout) {
    make(key_of(""), EntryType::directory);
    for (const std::string& d : layout.dirs) add(d, EntryType::directory);
    for (const std::string& f : layout.files) add(f, EntryType::file);
    for (const auto& [path, target] : layout.links) link(path, target);
    for (const std::string& p : layout.refused) refused_.insert(key_of(p));
    for (const std::string& p : layout.unlistable) unlistable_.insert(key_of(p));
    for (const std::string& p : layout.starved_once) {
      starved_once_.emplace(key_of(p), std::make_unique<std::atomic<bool>>(false));
    }
    for (const std::string& p : layout.never_opens) {
      never_opens_.emplace(key_of(p), std::make_unique<std::atomic<long>>(0));
    }
    for (const std::string& p : layout.cut_short) cut_short_.insert(key_of(p));
    // The layout was made an hour ago: its stamps are settled.
    set_now(kMade + std::chrono::hours(1));
  }

  /// The stand-in's path of `relative`, as the walk joins it.
  static std::string key_of(std::string_view relative) {
    std::string key(kStandInFolder);
    if (relative.empty()) return key;
    key.push_back(kPathSeparator);
    for (const char c : relative) key.push_back(c == '/' ? kPathSeparator : c);
    return key;
  }

  struct Node {
    EntryType type = EntryType::unknown;
    std::string target;                 // where a link leads
    std::vector<std::string> children;  // in the order they were added
    DirectoryState state;
    mutable std::atomic<int> opens{0};
    mutable std::atomic<int> listings{0};  // listings read from their start
    // Its state read by a handle whose listing had begun, which then tells
    // nothing of what was listed.
    mutable std::atomic<int> late_state_reads{0};
  };

  // The clock that stamps every change, and that a cache in front of this
  // disk reads as this machine's.
  StampTime now() const { return clock_.load(); }
  void set_now(StampTime when) { clock_.store(when); }

  // Changes to the tree, between searches, or from `while_listing`. Each
  // stamps the folder it changes.
  void add(const std::string& path, EntryType type = EntryType::file) {
    const std::size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    if (nodes_.count(key_of(parent)) == 0) add(parent, EntryType::directory);
    if (nodes_.count(key_of(path)) != 0) return;
    make(key_of(path), type);
    Node& above = node(parent);
    above.children.push_back(path.substr(cut == std::string::npos ? 0 : cut + 1));
    stamp(above);
  }
  void link(const std::string& path, const std::string& target) {
    add(path, EntryType::symlink);
    node(path).target = key_of(target);
  }
  void remove(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    Node& above = node(parent);
    auto& children = above.children;
    children.erase(std::find(children.begin(), children.end(), path.substr(cut + 1)));
    nodes_.erase(key_of(path));
    stamp(above);
  }
  /// The directory removed and made anew at once: a new object, its stamps
  /// set back to the old ones, as a restore or `touch -d` can.
  void remake(const std::string& path) {
    Node& n = node(path);
    n.children.clear();
    n.state.identity.low = ++files_;
  }
  /// Takes `path` out of its folder's listing, or puts it back (and stamps
  /// the folder); the entry itself stays, so that a walk may still ask of it
  /// while its folder changes.
  void hide(const std::string& path) {
    auto& children = parent_of(path).children;
    children.erase(std::find(children.begin(), children.end(), name_of(path)));
  }
  void reveal(const std::string& path) {
    Node& above = parent_of(path);
    above.children.push_back(name_of(path));
    stamp(above);
  }
  void set_stamps(const std::string& path, StampTime modified, StampTime changed) {
    node(path).state.stamps = {modified, changed};
  }
  void set_stamps_everywhere(StampTime when) {
    for (auto& [_, n] : nodes_) n->state.stamps = {when, when};
  }
  /// Every folder on device `device` of mount `mount`, whose file system
  /// the cache is told to trust as `trust`.
  void set_mount(std::uint64_t device, std::uint64_t mount, FileSystemTrust trust) {
    for (auto& [_, n] : nodes_) {
      n->state.identity.device = device;
      n->state.identity.mount = mount;
    }
    trust_[{device, mount}] = trust;
  }
  Node& node(const std::string& path) { return *nodes_.at(key_of(path)); }
  /// From now on listings of `path` fail half-way.
  void cut_listing_short(const std::string& path) { cut_short_.insert(key_of(path)); }
  /// Whether listings give types, from now on.
  void set_typed(bool typed) { typed_ = typed; }

  /// Called on the lister's thread once `entries` of the folder at
  /// `path` (relative) have been listed, with the disk to change.
  std::function<void(StandInDisk&, const std::string& path, std::size_t entries)> while_listing;

  int listings() const { return sum(&Node::listings); }
  int late_state_reads() const { return sum(&Node::late_state_reads); }
  int opens() const { return sum(&Node::opens); }
  /// Directories open now.
  long open_now() const { return open_now_.load(); }
  /// How often a walk asked for an entry's type.
  long type_questions() const { return type_questions_.load(); }
  int trust_questions() const { return trust_questions_.load(); }
  /// How often a handle was listed, closed or asked through its own
  /// descriptor on a thread other than the one that opened it: where a pool
  /// thread's descriptors are its own, each would have reached another file.
  long crossed_threads() const { return crossed_threads_.load(); }
  /// How often a directory was opened on a thread that shares the process's
  /// descriptor table where threads can have one of their own: a pool thread
  /// that did not take one could take a number opened by another for its own.
  long shared_table_opens() const { return shared_table_opens_.load(); }
  void reset_counts() {
    for (auto& [_, n] : nodes_) n->opens = n->listings = 0;
    type_questions_ = 0;
    trust_questions_ = 0;
  }

  /// An open directory of this disk, or none.
  class Handle {
   public:
    explicit Handle(StandInDisk& disk) : disk_(&disk) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    bool open(const std::string& path, bool follow_link) {
      close();
      return take(disk_->resolve(path, follow_link));
    }

    bool open_in(const Handle& parent, std::string_view parent_path, std::string_view name,
                 bool follow_link) {
      close();
      if (parent.node_ == nullptr || name.empty()) return false;
      if (!parent.here()) return take(disk_->resolve(joined_path(parent_path, name), follow_link));
      return take(disk_->resolve_in(parent.key_, name, follow_link));
    }

    bool next(ListedEntry& entry) {
      if (node_ == nullptr) return false;
      check_here();
      if (disk_->unlistable_.count(key_) != 0) return false;
      if (next_ == 0) node_->listings.fetch_add(1);
      if (next_ > 0 && disk_->while_listing) disk_->while_listing(*disk_, relative(), next_);
      if (next_ >= listed_.size()) {
        whole_ = true;
        return false;
      }
      if (disk_->cut_short_.count(key_) != 0 && next_ * 2 >= listed_.size()) return false;
      name_ = listed_[next_++];
      entry.name = name_;
      entry.type =
          disk_->typed_ ? disk_->type_at(key_ + kPathSeparator + name_) : EntryType::unknown;
      return true;
    }

    EntryType type_of(std::string_view path, std::string_view name) const {
      disk_->type_questions_.fetch_add(1, std::memory_order_relaxed);
      if (node_ == nullptr) return EntryType::unknown;
      if (!here()) {
        const std::string* key = disk_->resolve(std::string(path), true);
        return key == nullptr ? EntryType::unknown
                              : disk_->type_at(*key + kPathSeparator + std::string(name));
      }
      return disk_->type_at(key_ + kPathSeparator + std::string(name));
    }

    void close() {
      if (node_ != nullptr) {
        check_here();
        disk_->open_now_.fetch_sub(1, std::memory_order_relaxed);
      }
      node_ = nullptr;
      starved_ = false;
      whole_ = false;
    }

    bool starved() const { return starved_; }

    bool read_state(DirectoryState& state) const {
      if (node_ == nullptr) return false;
      check_here();
      if (next_ > 0 || whole_) node_->late_state_reads.fetch_add(1);
      state = node_->state;
      return true;
    }

    bool read_state_of(std::string_view path, std::string_view name, bool follow_link,
                       DirectoryState& state) const {
      if (node_ == nullptr || name.empty()) return false;
      const std::string* key = here() ? disk_->resolve_in(key_, name, follow_link)
                                      : disk_->resolve(joined_path(path, name), follow_link);
      if (key == nullptr) return false;
      state = disk_->nodes_.at(*key)->state;
      return true;
    }

    FileSystemTrust stamp_trust() const {
      disk_->trust_questions_.fetch_add(1);
      if (node_ == nullptr) return {};
      check_here();
      const DirectoryIdentity& id = node_->state.identity;
      const auto found = disk_->trust_.find({id.device, id.mount});
      return found == disk_->trust_.end() ? FileSystemTrust{} : found->second;
    }

    bool listed_whole() const { return whole_; }

   private:
    // Opens the directory `key` names, as the disk's rules allow.
    bool take(const std::string* key) {
      if (key == nullptr) return false;
      if (!disk_->may_open(*key, starved_)) return false;
      node_ = disk_->nodes_.at(*key).get();
      node_->opens.fetch_add(1);
      opener_ = std::this_thread::get_id();
      if (descriptor_table_mark() == 0 && threads_have_own_tables()) {
        disk_->shared_table_opens_.fetch_add(1, std::memory_order_relaxed);
      }
      key_ = *key;
      // A listing reads what the folder held when it was opened.
      listed_ = node_->children;
      next_ = 0;
      whole_ = false;
      return true;
    }

    // Stands for a descriptor that only its opener's thread may use.
    bool here() const { return opener_ == std::this_thread::get_id(); }
    void check_here() const {
      if (!here()) disk_->crossed_threads_.fetch_add(1, std::memory_order_relaxed);
    }

    std::string relative() const {
      std::string path = key_.substr(std::min(key_.size(), kStandInFolder.size() + 1));
      std::replace(path.begin(), path.end(), kPathSeparator, '/');
      return path;
    }

    StandInDisk* disk_;
    Node* node_ = nullptr;
    std::thread::id opener_;
    std::string key_;  // the directory's own path, links resolved
    std::string name_;
    std::vector<std::string> listed_;
    std::size_t next_ = 0;
    bool starved_ = false;
    bool whole_ = false;  // the listing has reached its end
  };

  Handle handle() { return Handle(*this); }

 private:
  void make(const std::string& key, EntryType type) {
    auto made = std::make_unique<Node>();
    made->type = type;
    // Stands for the local disk of the default mount, trusted unless told.
    made->state.identity = {1, 0, ++files_, 1};
    made->state.stamps = {now(), now()};
    nodes_[key] = std::move(made);
  }
  void stamp(Node& n) { n.state.stamps = {now(), now()}; }
  static std::string name_of(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
  }
  Node& parent_of(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return node(cut == std::string::npos ? "" : path.substr(0, cut));
  }

  int sum(std::atomic<int> Node::*count) const {
    int total = 0;
    for (const auto& [_, n] : nodes_) total += ((*n).*count).load();
    return total;
  }

  EntryType type_at(const std::string& key) const {
    const auto found = nodes_.find(key);
    return found == nodes_.end() ? EntryType::unknown : found->second->type;
  }

  // The directory `key` leads to, links followed where allowed; null where
  // it leads to none.
  const std::string* directory_at(const std::string& key, bool follow_link, int hops = 0) const {
    const auto found = nodes_.find(key);
    if (found == nodes_.end() || hops > 40) return nullptr;
    if (found->second->type == EntryType::symlink) {
      return follow_link ? directory_at(found->second->target, true, hops + 1) : nullptr;
    }
    return found->second->type == EntryType::directory ? &found->first : nullptr;
  }

  // The directory at `path`, each component looked up in the directory the
  // ones before it lead to.
  const std::string* resolve(const std::string& path, bool follow_link) const {
    std::size_t start = 0;
    std::size_t cut = path.find(kPathSeparator);
    const std::string* at =
        directory_at(path.substr(0, cut), cut == std::string::npos ? follow_link : true);
    while (at != nullptr && cut != std::string::npos) {
      start = cut + 1;
      cut = path.find(kPathSeparator, start);
      const std::string name = path.substr(start, cut == std::string::npos ? cut : cut - start);
      at = resolve_in(*at, name, cut == std::string::npos ? follow_link : true);
    }
    return at;
  }

  const std::string* resolve_in(const std::string& parent, std::string_view name,
                                bool follow_link) const {
    return directory_at(parent + kPathSeparator + std::string(name), follow_link);
  }

  // Whether the directory `key` may be opened now; `starved` says whether a
  // refusal was for want of a descriptor.
  bool may_open(const std::string& key, bool& starved) {
    starved = false;
    if (refused_.count(key) != 0) return false;
    if (const auto never = never_opens_.find(key); never != never_opens_.end()) {
      if (never->second->fetch_add(1) >= kRetriesForEver) {
        std::fprintf(stderr, "stand-in disk: %s was retried for ever\n", key.c_str());
        std::abort();
      }
      starved = true;
      return false;
    }
    if (const auto once = starved_once_.find(key); once != starved_once_.end()) {
      if (!once->second->exchange(true)) {
        starved = true;
        return false;
      }
    }
    const long now = open_now_.fetch_add(1) + 1;
    if (layout_.descriptors > 0 && now > layout_.descriptors) {
      open_now_.fetch_sub(1);
      starved = true;
      return false;
    }
    return true;
  }

  const StandInLayout layout_;
  bool typed_ = layout_.typed;
  std::atomic<StampTime> clock_{kMade};
  std::map<std::string, std::unique_ptr<Node>> nodes_;  // by path, links not followed
  std::map<std::pair<std::uint64_t, std::uint64_t>, FileSystemTrust> trust_ = {
      {{1, 1}, FileSystemTrust{StampTrust::local}}};
  std::uint64_t files_ = 0;
  std::set<std::string> refused_;
  std::set<std::string> cut_short_;
  std::set<std::string> unlistable_;
  std::map<std::string, std::unique_ptr<std::atomic<bool>>> starved_once_;
  std::map<std::string, std::unique_ptr<std::atomic<long>>> never_opens_;
  std::atomic<long> open_now_{0};
  mutable std::atomic<long> type_questions_{0};
  mutable std::atomic<int> trust_questions_{0};
  mutable std::atomic<long> crossed_threads_{0};
  std::atomic<long> shared_table_opens_{0};

  // Asked of a thread made for it, once: the caller's may have a table of
  // its own already, or share the process's for good.
  static bool threads_have_own_tables() {
    static const bool own = [] {
      bool taken = false;
      std::thread([&taken] { taken = use_own_descriptor_table(); }).join();
      return taken;
    }();
    return own;
  }
};

static_assert(Disk<StandInDisk>);

}  // namespace tovren
