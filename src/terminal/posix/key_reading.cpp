/*
 * Builds one wide character from bytes taken one at a time, converting all the held bytes afresh
 * after each. Continue and resize flags are taken before each wait, so an interrupted wait loops
 * back to them with the held bytes kept.
 */
#include "terminal/posix/key_reading.h"

#include <climits>
#include <cwchar>

#include "platform/prompt_signals.h"

namespace tovren {

int read_key(EditLine* line, wchar_t* key) {
  char bytes[MB_LEN_MAX];
  std::size_t held = 0;
  for (;;) {
    if (PromptSignals::take_continued()) el_set(line, EL_REFRESH);
    if (PromptSignals::take_resized()) el_resize(line);
    char byte = 0;
    switch (PromptSignals::wait_for_key(byte)) {
      case KeyWait::interrupted:
        continue;
      case KeyWait::ended:
        *key = L'\0';
        return 0;
      case KeyWait::failed:
        *key = L'\0';
        return -1;
      case KeyWait::byte:
        break;
    }
    bytes[held++] = byte;
    for (;;) {
      std::mbstate_t state{};
      const std::size_t used = std::mbrtowc(key, bytes, held, &state);
      if (used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2)) {
        return 1;
      }
      if (used == static_cast<std::size_t>(-2) && held < sizeof bytes) break;  // read on
      // Not a letter: the bytes before the last are dropped.
      if (held == 1) {
        held = 0;
        break;
      }
      // The last byte may itself begin a letter, so it is tried alone: in UTF-8, C3 then 41 gives
      // A.
      bytes[0] = bytes[held - 1];
      held = 1;
    }
  }
}

}  // namespace tovren
