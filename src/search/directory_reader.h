// Reading one directory with the system's own calls; the one place that
// knows how a POSIX system lists a directory.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "search/walk_entry.h"

namespace tovren {

/// An open directory, read once from start to end and then closed.
class DirectoryReader {
 public:
  DirectoryReader() = default;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  ~DirectoryReader() { close(); }

  /// Opens `path` as a directory. A link as the last component is followed
  /// only when `follow_link`. Paths longer than the system's limit are
  /// opened piece by piece. Returns false on any error.
  bool open(const std::string& path, bool follow_link);

  /// Opens `name`, NUL-terminated, inside the open directory `parent`, as
  /// `open` would open the joined path, without the system looking up every
  /// component of that path again.
  bool open_in(const DirectoryReader& parent, const char* name, bool follow_link);

  /// Exchanges the directories this reader and `other` hold.
  void swap(DirectoryReader& other) noexcept { std::swap(fd_, other.fd_); }

  /// Reads the next batch of raw entries into `buffer`; returns the number of
  /// bytes filled, 0 at the end, or -1 on an error (which ends the listing).
  long read_batch(std::span<char> buffer);

  /// The type of `name` inside this directory, from its details with links
  /// not followed; for entries whose listing did not give the type. `name`
  /// is one handed out by a batch of this reader, so it ends with a NUL.
  EntryType type_of(std::string_view name) const;

  /// True when `name` (as for `type_of`) inside this directory is a
  /// directory, links followed.
  bool is_directory_followed(std::string_view name) const;

  void close();

 private:
  int fd_ = -1;
};

/// Calls `visit(name, type)` for each entry of one batch filled by
/// `DirectoryReader::read_batch`, skipping "." and "..". `visit` returns
/// false to stop; then this returns false too.
template <typename Visit>
bool for_each_in_batch(const char* batch, long size, Visit&& visit);

/// Lists the open `reader` completely: `visit(reader, name, type)` for every
/// entry, types resolved where the listing did not give them. Stops early
/// when `visit` returns false. The reader stays open.
template <typename Visit>
void list_open_directory(DirectoryReader& reader, std::span<char> buffer, Visit&& visit);

/// Opens `path` and lists it as `list_open_directory` does. Returns false
/// when the directory could not be opened.
template <typename Visit>
bool list_directory(const std::string& path, bool follow_link, std::span<char> buffer,
                    Visit&& visit);

// ---------------------------------------------------------------------------

namespace detail {
EntryType entry_type_from_listing(unsigned char d_type);
struct RawEntry {
  std::string_view name;
  unsigned char d_type;
  unsigned short record_length;
};
RawEntry raw_entry_at(const char* record);
}  // namespace detail

template <typename Visit>
bool for_each_in_batch(const char* batch, long size, Visit&& visit) {
  long offset = 0;
  while (offset < size) {
    const detail::RawEntry raw = detail::raw_entry_at(batch + offset);
    offset += raw.record_length;
    const std::string_view name = raw.name;
    if (name == "." || name == "..") continue;
    if (!visit(name, detail::entry_type_from_listing(raw.d_type))) return false;
  }
  return true;
}

template <typename Visit>
void list_open_directory(DirectoryReader& reader, std::span<char> buffer, Visit&& visit) {
  for (;;) {
    const long filled = reader.read_batch(buffer);
    if (filled <= 0) break;
    const bool go_on =
        for_each_in_batch(buffer.data(), filled, [&](std::string_view name, EntryType type) {
          if (type == EntryType::unknown) type = reader.type_of(name);
          return visit(reader, name, type);
        });
    if (!go_on) break;
  }
}

template <typename Visit>
bool list_directory(const std::string& path, bool follow_link, std::span<char> buffer,
                    Visit&& visit) {
  DirectoryReader reader;
  if (!reader.open(path, follow_link)) return false;
  list_open_directory(reader, buffer, std::forward<Visit>(visit));
  return true;
}

}  // namespace tovren
