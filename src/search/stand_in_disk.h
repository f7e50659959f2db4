// A disk held in memory, for tests of the walk: it lists with or without
// types, refuses chosen opens, and runs out of descriptors where told to.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory.h"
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
};

/// The searched folder's path on a stand-in disk.
inline constexpr std::string_view kStandInFolder = "top";

class StandInDisk {
 public:
  /// Opens of one never-opening directory past which the walk is taken to
  /// retry it for ever: the process ends abnormally, so a test expecting a
  /// report fails rather than hangs.
  static constexpr long kRetriesForEver = 100000;

  explicit StandInDisk(const StandInLayout& layout) : layout_(layout) {
    add(key_of(""), EntryType::directory);
    for (const std::string& d : layout.dirs) add_path(d, EntryType::directory);
    for (const std::string& f : layout.files) add_path(f, EntryType::file);
    for (const auto& [link, target] : layout.links) {
      add_path(link, EntryType::symlink);
      nodes_[key_of(link)].target = key_of(target);
    }
    for (const std::string& p : layout.refused) refused_.insert(key_of(p));
    for (const std::string& p : layout.unlistable) unlistable_.insert(key_of(p));
    for (const std::string& p : layout.starved_once) {
      starved_once_.emplace(key_of(p), std::make_unique<std::atomic<bool>>(false));
    }
    for (const std::string& p : layout.never_opens) {
      never_opens_.emplace(key_of(p), std::make_unique<std::atomic<long>>(0));
    }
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
  };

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

    bool open_in(const Handle& parent, std::string_view name, bool follow_link) {
      close();
      if (parent.node_ == nullptr || name.empty()) return false;
      return take(disk_->resolve_in(parent.key_, name, follow_link));
    }

    bool next(ListedEntry& entry) {
      if (node_ == nullptr || whole_) return false;
      if (disk_->unlistable_.count(key_) != 0) return false;
      if (next_ >= node_->children.size()) {
        whole_ = true;
        return false;
      }
      const std::string& name = node_->children[next_++];
      entry.name = name;
      entry.type =
          disk_->layout_.typed ? disk_->type_at(key_ + kPathSeparator + name) : EntryType::unknown;
      return true;
    }

    EntryType type_of(std::string_view name) const {
      disk_->type_questions_.fetch_add(1, std::memory_order_relaxed);
      if (node_ == nullptr) return EntryType::unknown;
      return disk_->type_at(key_ + kPathSeparator + std::string(name));
    }

    void close() {
      if (node_ != nullptr) disk_->open_now_.fetch_sub(1, std::memory_order_relaxed);
      node_ = nullptr;
      starved_ = false;
      whole_ = false;
    }

    bool starved() const { return starved_; }

    bool listed_whole() const { return whole_; }

   private:
    // Opens the directory `key` names, as the disk's rules allow.
    bool take(const std::string* key) {
      if (key == nullptr) return false;
      if (!disk_->may_open(*key, starved_)) return false;
      node_ = &disk_->nodes_.at(*key);
      key_ = *key;
      next_ = 0;
      whole_ = false;
      return true;
    }

    StandInDisk* disk_;
    const Node* node_ = nullptr;
    std::string key_;  // the directory's own path, links resolved
    std::size_t next_ = 0;
    bool starved_ = false;
    bool whole_ = false;  // the listing has reached its end
  };

  Handle handle() { return Handle(*this); }

  /// Directories open now.
  long open_now() const { return open_now_.load(); }

  /// How often a walk asked for an entry's type.
  long type_questions() const { return type_questions_.load(); }

 private:
  void add(const std::string& key, EntryType type) {
    if (nodes_.count(key) != 0) return;
    nodes_[key].type = type;
    const std::size_t cut = key.rfind(kPathSeparator);
    if (cut == std::string::npos) return;
    add(key.substr(0, cut), EntryType::directory);
    nodes_[key.substr(0, cut)].children.push_back(key.substr(cut + 1));
  }

  void add_path(const std::string& relative, EntryType type) { add(key_of(relative), type); }

  EntryType type_at(const std::string& key) const {
    const auto found = nodes_.find(key);
    return found == nodes_.end() ? EntryType::unknown : found->second.type;
  }

  // The directory `key` leads to, links followed where allowed; null where
  // it leads to none.
  const std::string* directory_at(const std::string& key, bool follow_link, int hops = 0) const {
    const auto found = nodes_.find(key);
    if (found == nodes_.end() || hops > 40) return nullptr;
    if (found->second.type == EntryType::symlink) {
      return follow_link ? directory_at(found->second.target, true, hops + 1) : nullptr;
    }
    return found->second.type == EntryType::directory ? &found->first : nullptr;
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
  std::map<std::string, Node> nodes_;  // by path, links not followed
  std::set<std::string> refused_;
  std::set<std::string> unlistable_;
  std::map<std::string, std::unique_ptr<std::atomic<bool>>> starved_once_;
  std::map<std::string, std::unique_ptr<std::atomic<long>>> never_opens_;
  std::atomic<long> open_now_{0};
  mutable std::atomic<long> type_questions_{0};
};

static_assert(Disk<StandInDisk>);

}  // namespace tovren
