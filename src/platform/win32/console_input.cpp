/*
 * Cooks console reads into UTF-8 in three steps: cut at Ctrl+Z, drop stray line feeds, convert.
 * Fields carry line state and half a surrogate pair between calls. A caller takes the held unit
 * and puts it first before cooking the next read.
 */
#include "platform/win32/console_input.h"

#include <utility>

#include "text/utf16.h"

namespace tovren {
namespace {

constexpr char16_t kEndOfInputKey = 0x1A;  // Ctrl+Z

}  // namespace

ConsoleReadResult console_read_result(bool succeeded, std::size_t got, bool aborted) {
  if (aborted && got == 0) return ConsoleReadResult::interrupted;
  return succeeded ? ConsoleReadResult::units : ConsoleReadResult::failed;
}

char16_t ConsoleReadCooker::take_held_unit() {
  return std::exchange(held_, u'\0');
}

bool ConsoleReadCooker::wants_partner(std::u16string_view units) {
  return !units.empty() && is_high_surrogate(units.back());
}

CookedRead ConsoleReadCooker::cook(std::u16string units, bool full, std::string& out) {
  // Copied first: both fields are overwritten below, yet the loop still needs the earlier read's
  // CR.
  const bool at_line_start = !mid_line_;
  const bool after_return = after_return_;
  if (units.empty()) return CookedRead::end;
  if (const std::size_t stop = units.find(kEndOfInputKey); stop != std::u16string::npos) {
    mid_line_ = after_return_ = false;
    if (stop == 0 && at_line_start) return CookedRead::end;
    // "two", Ctrl+Z, "xyz" is cut at 3 and becomes "two" with CR LF.
    units.resize(stop);
    units += u"\r\n";
    ended_after_text_ = true;
  } else {
    // Only a full read promises the partner; otherwise the half stays and fails conversion.
    if (full && is_high_surrogate(units.back())) {
      held_ = units.back();
      units.pop_back();
    }
    mid_line_ = !units.ends_with(u"\r\n") && !(after_return && units == u"\n");
    after_return_ = units.ends_with(u'\r');
  }
  // A line feed is Enter's own only right after its carriage return.
  std::size_t kept = 0;
  // Compacts in place: `kept` never passes `i`, so `units[i - 1]` is still the unit read.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool enters = i > 0 ? units[i - 1] == u'\r' : after_return;
    if (units[i] != u'\n' || enters) units[kept++] = units[i];
  }
  units.resize(kept);
  return append_utf16_as_utf8(std::u16string_view(units), out) ? CookedRead::text
                                                               : CookedRead::invalid;
}

}  // namespace tovren
