// Listing one directory with the system's own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/directory_state.h"
#include "platform/path.h"
#include "platform/stamp_trust.h"

namespace tovren {

/// An entry's own type as its directory lists it: a link is a link.
enum class EntryType : std::uint8_t { unknown, file, directory, symlink, other };

/// One entry of a listing. `name` stays valid until the next call of
/// `Directory::next` and is followed by a NUL byte.
struct ListedEntry {
  std::string_view name;
  EntryType type;  // unknown where the listing did not say
};

/// Raises the soft limit on open descriptors to the hard one, and keeps the
/// directories open at any time within what that leaves beside the
/// descriptors already open. Called once at start-up, before any directory
/// is opened.
void budget_directory_descriptors();

/// An open directory, read once from start to end and then closed.
class Directory {
 public:
  Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  /// Opens `path` as a directory. A link as the last component is followed
  /// only when `follow_link`. Paths longer than the system's limit are
  /// opened piece by piece. Returns false on any error.
  bool open(const std::string& path, bool follow_link);

  /// Opens `name` inside the open directory `parent`, as `open` would open
  /// the joined path, without looking up every component of that path
  /// again. `name` must be followed by a NUL byte, as listed names and the
  /// contents of a std::string are.
  bool open_in(const Directory& parent, std::string_view name, bool follow_link);

  /// As `open_in`, from any thread: where `parent`'s descriptor is not this
  /// thread's (`usable_here`), `name` is opened by its path, `parent_path`
  /// joined with it.
  bool open_in(const Directory& parent, std::string_view parent_path, std::string_view name,
               bool follow_link);

  /// Whether this directory's descriptor is valid on the calling thread: a
  /// pool thread opens in a descriptor table of its own
  /// (`use_own_descriptor_table`). Using one elsewhere ends the program, for
  /// there the same number may stand for another file.
  bool usable_here() const;

  /// The next entry, "." and ".." left out. False at the end of the listing
  /// or on an error, which ends it.
  bool next(ListedEntry& entry);

  /// The type of `name` inside this directory, from its details with links
  /// not followed; for entries whose listing did not give the type. `name`
  /// is one this directory listed, or as for `open_in`.
  EntryType type_of(std::string_view name) const;

  /// As `type_of`, from any thread; `path` is this directory's own path.
  EntryType type_of(std::string_view path, std::string_view name) const;

  /// The identity and stamps of this open directory, read from its handle
  /// rather than its path, which may name another object by now. False when
  /// it is not open or the system does not say.
  bool read_state(DirectoryState& state) const;

  /// The identity and stamps of the directory `name` inside this one, read
  /// without opening it; a link is followed only when `follow_link`. False
  /// when `name` is no directory (a link not followed is none) or cannot be
  /// read. `name` as for `open_in`.
  bool read_state_of(std::string_view name, bool follow_link, DirectoryState& state) const;

  /// As `read_state_of`, from any thread; `path` is this directory's own
  /// path. False also where that path is too long to be asked in one call.
  bool read_state_of(std::string_view path, std::string_view name, bool follow_link,
                     DirectoryState& state) const;

  /// Whether the file system of this open directory stamps its directories
  /// on every change of their entries: `trust_of_kind` of what the system
  /// says of it. A few questions to the system, whose answer holds for the
  /// whole mount (`DirectoryIdentity::device` and `mount`): ask once per
  /// mount.
  FileSystemTrust stamp_trust() const;

  /// True once `next` has reached the end of the listing with no error, so
  /// that every entry was listed; an error ends a listing too.
  bool listed_whole() const { return listed_whole_; }

  /// Closes the directory; `next` then yields nothing.
  void close();

  /// True when the last open failed for want of a descriptor or of memory,
  /// which says nothing about the directory: it may be opened once another
  /// directory has been closed.
  bool starved() const { return starved_; }

  /// The listing buffer, the back end's own; held while a listing runs (the
  /// portable POSIX one, a directory stream, to the close).
  struct Batch;

 private:
#ifdef _WIN32
  // Opens the directory at `path`, in the long form.
  bool open_long(std::wstring path, bool follow_link);

  // The directory's own handle: it is listed through, and its state read
  // from, so that both come from one object.
  void* handle_ = nullptr;
  std::wstring path_;    // the directory's long-path form, ending in a separator
  bool listed_ = false;  // the listing has reached its end
#else
  // After an open: true when it succeeded; otherwise notes why it failed
  // and gives the descriptor back.
  bool opened();
  // Closes the descriptor, through the directory stream where the listing
  // back end made one of it.
  void release();

  // Ends the program where the descriptor is not this thread's.
  void check_here() const;
  // The state of the directory `path` inside `base`, asked with `flags`
  // (of `base` itself where `path` is empty and the system allows); false
  // unless it is a directory whose stamps the system gave. The back end's.
  static bool read_state_at(int base, const char* path, int flags, DirectoryState& state);

  int fd_ = -1;
  std::uint64_t table_ = 0;  // the descriptor table it was opened in
#endif
  bool starved_ = false;
  bool listed_whole_ = false;
  std::unique_ptr<Batch, void (*)(Batch*)> batch_;
};

}  // namespace tovren
