// What a terminal's own line rules make of keys typed while the line editor
// held the terminal in its mode.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal_device.h"

namespace tovren {

/// Keys as a reader of the terminal would have got them.
struct CookedKeys {
  std::string text;
  bool ended = false;  // an end of input follows `text`
};

/// Gives `keys` the meaning that `rules` give them: under canonical rules the
/// erase key takes back one whole UTF-8 letter of the line being typed, the
/// kill key that line, and the end-of-input key ends input on an empty line
/// (what follows it is dropped) or hands over a partial line as it is.
CookedKeys cook_keys(std::string_view keys, const LineRules& rules);

}  // namespace tovren
