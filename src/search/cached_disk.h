// A disk that serves a directory's listing from what a session kept, when
// the directory is provably unchanged, and reads it otherwise.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/thread_spare.h"
#include "search/disk.h"
#include "search/listing_cache.h"

namespace tovren {

/// A disk whose open directories also tell what they are and when they last
/// changed, whether their file system stamps every change, and whether a
/// listing that ended was read whole.
template <typename D>
concept StampedDisk = Disk<D> && requires(const typename D::Handle& handle, std::string_view name,
                                          bool follow_link, DirectoryState& state) {
  { handle.read_state(state) } -> std::same_as<bool>;
  { handle.read_state_of(name, name, follow_link, state) } -> std::same_as<bool>;
  { handle.stamp_trust() } -> std::same_as<FileSystemTrust>;
  { handle.listed_whole() } -> std::same_as<bool>;
};

/// `Inner` with the listings of `cache` in front of it. Every directory is
/// still opened on `Inner`, with the same link rule and the system's own
/// permission check; only an unchanged, trusted listing comes from the
/// cache. The one open it saves is that of a directory kept empty, whose
/// state is then read by name inside its parent: no permission can hide
/// entries of an empty folder.
template <StampedDisk Inner>
class CachedDisk {
 public:
  CachedDisk(Inner& inner, ListingCache& cache) : inner_(inner), cache_(cache) {}

  class Handle {
   public:
    explicit Handle(CachedDisk& disk) : disk_(&disk), inner_(disk.inner_.handle()) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    bool open(const std::string& path, bool follow_link) {
      close();
      if (!inner_.open(path, follow_link)) return false;
      opened();
      return true;
    }

    bool open_in(const Handle& parent, std::string_view parent_path, std::string_view name,
                 bool follow_link) {
      close();
      ListingCache& cache = disk_->cache_;
      if (parent.has_state_) {
        mark_ = ListingCache::child_mark(parent.reading_.state.identity, name);
        has_mark_ = true;
        if (cache.may_find() && cache.may_be_kept_empty(mark_) &&
            parent.inner_.read_state_of(parent_path, name, follow_link, reading_.state)) {
          kept_ = cache.find(reading_.state);
          if (kept_ != nullptr && kept_->empty()) return true;
          kept_.reset();
        }
      }
      if (!inner_.open_in(parent.inner_, parent_path, name, follow_link)) return false;
      opened();
      return true;
    }

    bool next(ListedEntry& entry) {
      if (kept_ != nullptr) {
        if (next_kept_ == kept_->entries().size()) return false;
        const KeptListing::Entry& kept = kept_->entries()[next_kept_++];
        entry.name = kept_->name(kept);
        entry.type = kept.type;
        return true;
      }
      if (!inner_.next(entry)) return false;
      // One too large to keep is still read; it is dropped at the close.
      if (recorder_ != nullptr) recorder_->add(entry.name, entry.type);
      return true;
    }

    /// The next `limit` entries of a listing served from memory, in place;
    /// nullopt for one read from the disk. Empty at the end.
    std::optional<ListingRun> held_run(std::size_t limit) {
      if (kept_ == nullptr) return std::nullopt;
      const ListingRun run = kept_->run(next_kept_, limit);
      next_kept_ += run.entries.size();
      return run;
    }

    EntryType type_of(std::string_view path, std::string_view name) const {
      const EntryType type = inner_.type_of(path, name);
      if (recorder_ != nullptr || (kept_ != nullptr && !kept_->typed())) {
        // Only listings without types come here, each answer a question to
        // the file system: the lock costs nothing beside it.
        std::lock_guard guard(asked_lock_);
        asked_.emplace_back(std::string(name), type);
      }
      return type;
    }

    void close() {
      if (recorder_ != nullptr) {
        keep();
        stop_recording();
      } else if (kept_ != nullptr && !kept_->typed() && disk_->cache_.keeping()) {
        // Kept by a walk that did not ask (the depth decision opens instead).
        std::lock_guard guard(asked_lock_);
        disk_->cache_.add_types(kept_, asked_);
        asked_.clear();
      }
      inner_.close();
      kept_.reset();
      next_kept_ = 0;
      has_state_ = false;
      has_mark_ = false;
    }

    bool starved() const { return inner_.starved(); }

    /// A kept listing is whole; one read is whole when it ended with no error.
    bool listed_whole() const { return kept_ != nullptr || inner_.listed_whole(); }

   private:
    // Right after the open: the listing comes from the cache when what was
    // kept stands for this directory as it is now; otherwise it is read,
    // and recorded when the rule may let it be kept.
    void opened() {
      ListingCache& cache = disk_->cache_;
      if (!cache.enabled()) return;
      const bool look = cache.may_find();
      const bool keeping = cache.keeping();
      if (!look && !keeping) {
        cache.note_read();
        return;
      }
      Reading& reading = reading_;
      reading.began = cache.now();
      has_state_ = inner_.read_state(reading.state);
      if (!has_state_) {
        cache.note_read();
        return;
      }
      ListingCache::MountNote* mount = nullptr;
      reading.trust =
          keeping ? cache.trust_of(
                        reading.state.identity, [this] { return inner_.stamp_trust(); }, mount)
                  : FileSystemTrust{};
      // A share's rule also asks when these stamps were first seen: asked
      // in the same lookup.
      const bool share = needs_newest_stamp(reading.trust);
      reading.seen_since = StampTime::max();
      if (look) kept_ = cache.find(reading.state, share ? &reading.seen_since : nullptr);
      if (kept_ != nullptr) return;
      cache.note_read();
      if (!keeping) return;
      if (share) {
        reading.newest_stamp = ListingCache::newest_stamp(mount, reading.state.stamps.changed);
        if (!look) reading.seen_since = cache.seen_since(reading.state);
      }
      if (!may_be_kept(reading)) {
        // What was kept of it no longer holds, and this reading may not.
        cache.let_go(reading.state, share ? std::optional(cache.now()) : std::nullopt);
        return;
      }
      recorder_ = ThreadSpare<ListingRecorder>::take();
      recorder_->clear(cache.budget());
    }

    // At the close of a recorded listing, before the inner handle's: the
    // cache keeps it, or lets go of what it kept, as the rule says.
    void keep() {
      const bool whole = inner_.listed_whole();
      std::shared_ptr<const KeptListing> listing;
      if (whole) {
        std::vector<std::pair<std::string, EntryType>> asked;
        {
          std::lock_guard guard(asked_lock_);
          asked.swap(asked_);
        }
        recorder_->set_types(asked);
        listing = recorder_->finish(reading_.state);
      }
      const bool empty = listing != nullptr && listing->empty();
      disk_->cache_.keep(std::move(listing), reading_, whole);
      if (empty && has_mark_) disk_->cache_.note_kept_empty(mark_);
    }

    void stop_recording() {
      ThreadSpare<ListingRecorder>::give(recorder_);
      recorder_ = nullptr;
      std::lock_guard guard(asked_lock_);
      asked_.clear();
    }

    CachedDisk* disk_;
    typename Inner::Handle inner_;
    bool has_state_ = false;                   // `reading_.state` holds what this directory is now
    Reading reading_;                          // of this directory, when its state was read
    std::shared_ptr<const KeptListing> kept_;  // the listing served, when one is
    std::size_t next_kept_ = 0;
    ListingRecorder* recorder_ = nullptr;  // while a listing that may be kept is read
    mutable std::mutex asked_lock_;
    mutable std::vector<std::pair<std::string, EntryType>> asked_;  // types asked while recording
    bool has_mark_ = false;   // opened inside a parent whose state is known
    std::uint64_t mark_ = 0;  // this directory's mark in its parent
  };

  Handle handle() { return Handle(*this); }

  /// A walk begins: see `ListingCache::begin_walk`.
  void begin_walk() { cache_.begin_walk(); }
  /// The walk has ended: see `ListingCache::end_walk`.
  void end_walk() { cache_.end_walk(); }

 private:
  Inner& inner_;
  ListingCache& cache_;
};

}  // namespace tovren
