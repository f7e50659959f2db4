// What the reads of a Windows console give, turned into the bytes that a
// pipe would give: kept apart from the system calls so that every rule can
// be tried on any system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovren {

/// What one console read came to, from what the call returned.
enum class ConsoleReadResult {
  units,        // it gave text (none at all is an end of input)
  interrupted,  // Ctrl+C cut it short: the interrupt's handler ends the program
  failed,       // the console reported an error
};

/// `succeeded`: the call returned success; `got`: the units it gave;
/// `aborted`: the system's error after the call says the read was cut short
/// (ERROR_OPERATION_ABORTED, which a console reports on Ctrl+C, with success
/// or without).
ConsoleReadResult console_read_result(bool succeeded, std::size_t got, bool aborted);

/// What one read gave once cooked.
enum class CookedRead {
  text,     // UTF-8 appended (possibly none: read again)
  end,      // the end-of-input key: nothing this time
  invalid,  // a surrogate without its partner
};

/// Carries what one console read leaves to the next: the first half of a
/// surrogate pair cut off by the end of a full read, an end of input typed
/// after text, and whether the last read ended inside a line.
class ConsoleReadCooker {
 public:
  /// True from the read that gave text then Ctrl+Z on: the input ended after
  /// that text, for good, so that every later read gives the end without
  /// asking the console (a search's listener as well as the next prompt).
  bool ended_after_text() const { return ended_after_text_; }

  /// The unit to put before what the next read gives, or 0.
  char16_t take_held_unit();

  /// True when a read that has so far given `units` must read on before it
  /// is cooked: the partner of a surrogate that ends it is still to come.
  static bool wants_partner(std::u16string_view units);

  /// Cooks `units`, what one read gave with any held unit first, into UTF-8
  /// appended to `out`. `full`: the read filled its buffer, so the line goes
  /// on in the next. Only Enter (CR LF) ends a line: a line feed of its own
  /// (Ctrl+J, the second half of a pasted CR LF) is dropped. Ctrl+Z at the
  /// start of a line is the end of input; after text, that text ends the
  /// line and the input ends after it; what follows Ctrl+Z is not input.
  CookedRead cook(std::u16string units, bool full, std::string& out);

 private:
  char16_t held_ = 0;
  bool ended_after_text_ = false;
  bool mid_line_ = false;      // the last read ended inside a line
  bool after_return_ = false;  // the last read ended with Enter's CR
};

}  // namespace tovren
