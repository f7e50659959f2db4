// The one way the walk reads the disk, so that tests and caches can stand in
// for it.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "control/worker_pool.h"
#include "platform/directory.h"

namespace tovren {

/// What the walk asks of a disk. A `Disk::Handle` is an open directory, or
/// none, with the calls and guarantees of platform's `Directory`: opened by
/// path or inside an open parent, listed once from start to end (a listed
/// name stays valid until the next `next` and is followed by a NUL byte),
/// asked for an entry's type where its listing gave none, closed,
/// `starved()` after an open that failed for want of a descriptor, and
/// `listed_whole()` once a listing ended with no error. A disk
/// is a template parameter, not a virtual interface, so that listing an
/// entry costs no indirect call. Handles are made by `disk.handle()`. A
/// handle is listed and closed on the thread that opened it, for a pool
/// thread's descriptors are its own; other threads open inside it and ask it
/// for types only through the calls that also take its path.
template <typename D>
concept Disk = requires(D& disk, typename D::Handle& handle, const typename D::Handle& parent,
                        const std::string& path, std::string_view name, bool follow_link,
                        ListedEntry& entry) {
  { disk.handle() } -> std::same_as<typename D::Handle>;
  { handle.open(path, follow_link) } -> std::same_as<bool>;
  { handle.open_in(parent, path, name, follow_link) } -> std::same_as<bool>;
  { handle.next(entry) } -> std::same_as<bool>;
  { parent.type_of(path, name) } -> std::same_as<EntryType>;
  { handle.close() } -> std::same_as<void>;
  { parent.starved() } -> std::same_as<bool>;
  { parent.listed_whole() } -> std::same_as<bool>;
};

/// Tells `disk` that a walk begins, where it keeps what it read for later
/// walks.
template <typename D>
void begin_walk(D& disk) {
  if constexpr (requires { disk.begin_walk(); }) disk.begin_walk();
}

/// Tells `disk` that the walk begun by `begin_walk` has ended, every handle
/// of it closed, where it cares to know; called on a pool thread.
template <typename D>
void end_walk(D& disk) {
  if constexpr (requires { disk.end_walk(); }) disk.end_walk();
}

/// Runs the walk `work` on the pool, `disk` told as it begins and, still on
/// the pool, once every handle of it is closed; the caller waits.
template <typename D, typename Work>
void walk_on_pool(D& disk, Work work) {
  begin_walk(disk);
  run_on_worker_pool([&] {
    work();
    end_walk(disk);
  });
}

/// The system's own file systems, read through platform's `Directory`.
struct SystemDisk {
  using Handle = Directory;

  /// A closed directory.
  Handle handle() { return {}; }
};

}  // namespace tovren
