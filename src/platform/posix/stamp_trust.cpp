#include "platform/directory.h"

namespace tovren {

// Where this system's kinds of file system are not known, and its mounts
// cannot be told apart, no directory's stamps are trusted: every listing is
// read anew.
FileSystemTrust trust_of_kind(const FileSystemKind&) {
  return {};
}

FileSystemTrust Directory::stamp_trust() const {
  return trust_of_kind({});
}

}  // namespace tovren
