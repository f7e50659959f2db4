// The type a POSIX listing gives an entry, for both of its back ends.
#pragma once

#include <dirent.h>

#include "platform/directory.h"

namespace tovren {

#ifdef DT_UNKNOWN
/// The entry type of a listing's `d_type`.
inline EntryType type_from_listing(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::symlink;
    case DT_REG:
      return EntryType::file;
    case DT_UNKNOWN:
      return EntryType::unknown;
    default:
      return EntryType::other;
  }
}
#endif

}  // namespace tovren
