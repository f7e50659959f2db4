// The line editor's read of one key at a prompt.
#pragma once

#include <histedit.h>

namespace tovren {

/// Reads one key, a whole letter of the locale's character type, into
/// `key`: 1, 0 at the end of input, -1 on a failure. A wait that a signal
/// interrupted is begun again: after a stop the line is drawn anew, after a
/// resize the editor learns the width. Bytes that make no letter are
/// dropped. Called only under a `PromptSignals` guard.
int read_key(EditLine* line, wchar_t* key);

}  // namespace tovren
