/*
 * Sets the process's character locale to the first candidate that uses UTF-8, or to "C" when none
 * does.
 */
#include "platform/character_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

namespace tovren {

bool use_utf8_characters() {
  for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) == nullptr) continue;
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) return true;
  }
  // A candidate that loaded with another character set is still in force here, so it is replaced.
  std::setlocale(LC_CTYPE, "C");
  return false;
}

}  // namespace tovren
