// The locale's character type, which a line editor reads letters by.
#pragma once

namespace tovren {

/// Takes the character type of the environment's locale where it is UTF-8,
/// else that of a UTF-8 locale the system has; true when one is now in use.
/// Only the character type category is set: numbers, messages and
/// collation stay as they are.
bool use_utf8_characters();

}  // namespace tovren
