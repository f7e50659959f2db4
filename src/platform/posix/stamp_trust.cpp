#include "platform/directory.h"

namespace tovren {

// Where this system's kinds of file system are not known, no directory's
// stamps are trusted: every listing is read anew.
FileSystemTrust Directory::stamp_trust() const {
  return {};
}

}  // namespace tovren
